/*
 * Lines written for the player go into a history that lives as long as the process, so they
 * outlast the console that was open when they arrived; this code also edits the input line, runs
 * it and draws both. WriteLine and AppendMessage add to that history, Update counts down how long
 * its lines stay visible, and OnDraw lays them out upwards from the input line. Keys, typed text
 * and pastes change a fixed, zero-terminated byte buffer whose length and caret are byte
 * positions. ExecuteLine records the buffer as a command and passes it to the level handler.
 * Consoles register themselves on construction and need SetFont before they can draw anything.
 */
#include "Zelk2/UI/InGameConsole.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/LogLines.h"
#include "Shared/Base/Utf8.h"
#include "Shared/Containers/SmallVector.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Input/IInputManager.h"
#include "Vorn/Input/InputEvents.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/UI/ControlScheme.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/SafeArea.h"
#include "Zelk2/UI/TextFormatting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Vorn::Colorf;
using Vorn::Vector2f;

namespace Zelk2::UI
{
	namespace
	{
		constexpr float TextScale = 0.8f;
		/** Lines whose layout reaches below this are not drawn further. */
		constexpr float MaxLineBottom = 400.0f;

		/** Everything that lives as long as the process: both histories, the consoles that show them, and their font. */
		struct SharedState
		{
			// Oldest first. Drawing and ageing walk back from the end and rely on that order.
			Haxel::Containers::SmallVector<ConsoleMessage, 0> history;
			Haxel::Containers::SmallVector<String, 0> commandHistory;
			// Pointers without ownership: the constructor adds its console and the destructor
			// takes it out, so none outlives its object.
			Haxel::Containers::SmallVector<InGameConsole*, 2> consoles;
		};

		// While null, Paste() asks the input manager instead.
		Haxel::Containers::String (*clipboardReader)() = nullptr;

		SharedState& shared()
		{
			// Constructed at the first call, so it is ready whichever caller comes first.
			static SharedState state;
			return state;
		}

		/** The font new lines are laid out with: the newest console's. */
		Font* currentFont()
		{
			// Null is a normal result, with no console or before SetFont(); OnDraw() hands the
			// line a font later.
			const auto& consoles = shared().consoles;
			return (consoles.empty() ? nullptr : consoles.back()->GetFont());
		}

		bool isBlank(char c)
		{
			return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
		}

		/** The level a line's log copy is written at, and whether it has one. */
		bool logLevelOf(MessageLevel level, Haxel::TraceLevel& traceLevel)
		{
			// For levels without a log copy, such as Info and Debug, traceLevel stays unwritten,
			// so callers must test the result before reading it.
			switch (level) {
				case MessageLevel::Echo:
				case MessageLevel::Chat:
				case MessageLevel::Reply: traceLevel = Haxel::TraceLevel::Info; return true;
				case MessageLevel::Warning: traceLevel = Haxel::TraceLevel::Warning; return true;
				case MessageLevel::Error: traceLevel = Haxel::TraceLevel::Error; return true;
				case MessageLevel::Assert: traceLevel = Haxel::TraceLevel::Assert; return true;
				case MessageLevel::Fatal: traceLevel = Haxel::TraceLevel::Fatal; return true;
				default: return false;
			}
		}

		/** Appends a line, dropping the oldest ones first when the history is full. */
		void appendLine(MessageLevel level, StringView text)
		{
			auto& history = shared().history;
			// A whole block goes at once, so the remaining lines are not shifted again for each
			// line that follows. HistoryDropCount must not exceed HistoryLimit. Both the erase and
			// the append can move the stored messages, so no reference or view into the history
			// may be kept across this call.
			if (history.size() >= InGameConsole::HistoryLimit) {
				history.erase(history.begin(), history.begin() + InGameConsole::HistoryDropCount);
			}
			history.emplace_back(level, text, currentFont());
		}
	}

	ConsoleMessage::ConsoleMessage(MessageLevel level, StringView text, Font* font) : Level(level), TimeLeft(VisibleFrames)
	{
		Text.SetFont(font);
		Text.SetDefaultScale(TextScale);
		Text.SetMultiLine(true);
		Text.SetWrapping(true);
		Text.SetAlignment(Alignment::Left);
		Text.SetDefaultCharSpacing(1.0f);
		Text.SetDefaultLineSpacing(1.0f);
		Text.SetDefaultColor(Font::DefaultColor);
		// A provisional width; OnDraw() replaces it with the room the current view leaves.
		Text.SetProposedWidth(4096.0f);
		Text.SetText(text);
	}

	InGameConsole::InGameConsole(LevelHandler* levelHandler)
		: _levelHandler(levelHandler), _font(nullptr), _currentLine{}, _currentLength(0), _textCursor(0), _caretAnim(0.0f), _historyIndex(0), _scrollPos(0),
		  _isVisible(false), _isScreenKeyboardShown(false)
	{
		SharedState& state = shared();
		// A new console inherits just the newest KeptLines lines; the surplus is taken from the
		// front, where the oldest are.
		if (state.history.size() > KeptLines) {
			state.history.erase(state.history.begin(), state.history.begin() + (state.history.size() - KeptLines));
		}
		// One past the last command means that no old command is being browsed, so the first Up
		// reaches the newest one.
		_historyIndex = std::int32_t(state.commandHistory.size());
		state.consoles.push_back(this);
		// Long closed: the first opening need not wait for a frame.
		AnimTime = 1.0f;
	}

	InGameConsole::~InGameConsole()
	{
		// The keyboard's callback captures this console, so the keyboard is put away before the
		// object is gone.
		HideScreenKeyboard();
		auto& consoles = shared().consoles;
		consoles.erase(std::remove(consoles.begin(), consoles.end(), this), consoles.end());
	}

	void InGameConsole::WriteLine(MessageLevel level, StringView text)
	{
		Haxel::TraceLevel traceLevel;
		if (logLevelOf(level, traceLevel)) {
			// Text from peers ends up here: without its tags, and with no byte that a terminal or the log file would act on.
			const String stripped = StripFormatting(text);
			const String escaped = Haxel::EscapeControlBytes(stripped);
			Haxel::Implementation::writeLogFormatted(traceLevel, "", (level == MessageLevel::Echo ? "> \xE2\x94\x82 {}" : "< \xE2\x94\x82 {}"), StringView(escaped));
		}
		// The history gets the text with its formatting tags, which the log copy above has lost.
		appendLine(level, text);
		// The scroll position counts from the newest line, so an added line would shift what a
		// scrolled console shows. The history is shared, hence the return to the end in every
		// registered console.
		for (InGameConsole* console : shared().consoles) {
			console->_scrollPos = 0;
		}
	}

	// Unlike WriteLine(), this leaves no copy in the log.
	void InGameConsole::AppendMessage(StringView text)
	{
		appendLine(MessageLevel::Info, text);
		for (InGameConsole* console : shared().consoles) {
			console->_scrollPos = 0;
		}
	}

	void InGameConsole::ClearHistory()
	{
		// Scroll positions are left alone here; OnDraw() resets one that no longer fits.
		shared().history.clear();
	}

	std::size_t InGameConsole::GetHistorySize()
	{
		return shared().history.size();
	}

	Haxel::Containers::ArrayView<const ConsoleMessage> InGameConsole::GetHistory()
	{
		const auto& history = shared().history;
		// The view points into the live storage and is valid only until the history next changes.
		return Haxel::Containers::ArrayView<const ConsoleMessage>(history.data(), history.size());
	}

	Haxel::Containers::ArrayView<const String> InGameConsole::GetCommandHistory()
	{
		const auto& commands = shared().commandHistory;
		return Haxel::Containers::ArrayView<const String>(commands.data(), commands.size());
	}

	void InGameConsole::Open()
	{
		_isVisible = true;
		_currentLength = 0;
		_currentLine[0] = '\0';
		_textCursor = 0;
		_caretAnim = 0.0f;
		// Restarts the background's fade-in, which OnDraw() derives from this value.
		AnimTime = 0.0f;
	}

	void InGameConsole::Close()
	{
		_isVisible = false;
		HideScreenKeyboard();
		AnimTime = 0.0f;
	}

	void InGameConsole::SetFont(Font* font)
	{
		_font = font;
		for (ConsoleMessage& message : shared().history) {
			message.Text.SetFont(font);
		}
	}

	void InGameConsole::SetClipboardReader(String (*reader)()) noexcept
	{
		clipboardReader = reader;
	}

	float InGameConsole::VisibilityOf(float timeLeft, bool consoleOpen) noexcept
	{
		// A line is fully visible until about 17 frames remain, then fades linearly: 10 frames
		// left give 0.6. The result can drop below zero, as the countdown may overshoot.
		return (consoleOpen ? 1.0f : std::min(0.06f * timeLeft, 1.0f));
	}

	Colorf InGameConsole::ColorOf(MessageLevel level, float visibility) noexcept
	{
		// Debug ignores the visibility because OnDraw() shows such lines only in an open console.
		// Error and Fatal fade along a square root, so a visibility of 0.25 still gives half of
		// their full 0.5 alpha; the max keeps a negative visibility out of the root.
		switch (level) {
			case MessageLevel::Debug: return Colorf(0.36f, 0.44f, 0.35f, 0.5f);
			case MessageLevel::Error: return Colorf(0.6f, 0.41f, 0.4f, 0.5f * std::sqrt(std::max(visibility, 0.0f)));
			case MessageLevel::Fatal: return Colorf(0.48f, 0.38f, 0.34f, 0.5f * std::sqrt(std::max(visibility, 0.0f)));
			default: return Colorf(Font::DefaultColor.R, Font::DefaultColor.G, Font::DefaultColor.B, visibility);
		}
	}

	void InGameConsole::SetCurrentLine(StringView text)
	{
		const std::size_t length = Haxel::Utf8::CutPosition(text.data(), text.size(), MaxLineLength);
		// An empty view may carry a null pointer, which memcpy must not be given even for zero
		// bytes.
		if (length != 0) {
			std::memcpy(_currentLine, text.data(), length);
		}
		_currentLength = length;
		_currentLine[length] = '\0';
		_textCursor = length;
		_caretAnim = 0.0f;
	}

	bool InGameConsole::InsertAtCaret(StringView text)
	{
		// All or nothing: text that does not fit is refused whole, not cut.
		if (text.empty() || _currentLength + text.size() > MaxLineLength) {
			return false;
		}
		// The tail moves first, or the new bytes would overwrite it. With "abef", the caret at 2
		// and "cd" inserted, "ef" moves to 4, "cd" lands at 2, and length and caret become 6 and
		// 4. The text must not point into the buffer itself, as this move would change it.
		std::memmove(_currentLine + _textCursor + text.size(), _currentLine + _textCursor, _currentLength - _textCursor);
		std::memcpy(_currentLine + _textCursor, text.data(), text.size());
		_currentLength += text.size();
		_currentLine[_currentLength] = '\0';
		_textCursor += text.size();
		_caretAnim = 0.0f;
		return true;
	}

	// Needs from <= to <= _currentLength. Erasing 1 to 3 of "abcdef" moves "def" to 1 and leaves
	// "adef". The caret is not adjusted, so a caller that erases in front of it must move it.
	void InGameConsole::EraseRange(std::size_t from, std::size_t to)
	{
		std::memmove(_currentLine + from, _currentLine + to, _currentLength - to);
		_currentLength -= (to - from);
		_currentLine[_currentLength] = '\0';
		_caretAnim = 0.0f;
	}

	void InGameConsole::OnTextInput(StringView text)
	{
		// A zero byte would end the line early for everyone who reads it as text.
		if (std::memchr(text.data(), '\0', text.size()) == nullptr) {
			static_cast<void>(InsertAtCaret(text));
		}
	}

	void InGameConsole::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		using Vorn::KeySym;
		const bool ctrl = (event.mod & Vorn::KeyMod::CTRL) != 0;
		const bool ctrlAlone = ctrl && (event.mod & (Vorn::KeyMod::SHIFT | Vorn::KeyMod::ALT)) == 0;
		const auto& commands = shared().commandHistory;

		switch (event.sym) {
			case KeySym::BACKSPACE:
				if (_textCursor > 0) {
					std::size_t from;
					// Erases back to the nearest space, including that space: "give all now" with
					// the caret at the end becomes "give all". A space directly before the caret
					// goes alone, and without a space everything before the caret goes.
					if (ctrl) {
						const void* space = nullptr;
						for (std::size_t i = _textCursor; i-- > 0;) {
							if (_currentLine[i] == ' ') {
								space = _currentLine + i;
								break;
							}
						}
						from = (space != nullptr ? std::size_t(static_cast<const char*>(space) - _currentLine) : 0);
					} else {
						// Steps over a whole UTF-8 character, so no partial byte sequence is left
						// in the line.
						from = Haxel::Utf8::PrevChar(_currentLine, _currentLength, _textCursor).second;
					}
					EraseRange(from, _textCursor);
					_textCursor = from;
				}
				break;
			case KeySym::DELETE:
				if (_textCursor < _currentLength) {
					std::size_t to;
					if (ctrl) {
						// Here the space goes too, but the search runs forwards: "give all" with
						// the caret at 0 becomes "all". Without a space the rest of the line goes.
						const void* space = std::memchr(_currentLine + _textCursor, ' ', _currentLength - _textCursor);
						to = (space != nullptr ? std::size_t(static_cast<const char*>(space) - _currentLine) + 1 : _currentLength);
					} else {
						to = Haxel::Utf8::NextChar(_currentLine, _currentLength, _textCursor).second;
					}
					EraseRange(_textCursor, to);
				}
				break;
			case KeySym::LEFT:
				if (_textCursor > 0) {
					_textCursor = Haxel::Utf8::PrevChar(_currentLine, _currentLength, _textCursor).second;
					_caretAnim = 0.0f;
				}
				break;
			case KeySym::RIGHT:
				if (_textCursor < _currentLength) {
					_textCursor = Haxel::Utf8::NextChar(_currentLine, _currentLength, _textCursor).second;
					_caretAnim = 0.0f;
				}
				break;
			case KeySym::UP:
				if (ctrl) {
					ScrollUp(1);
				} else if (_historyIndex > 0) {
					// With three commands the index starts at 3, and Up shows 2, 1 and 0, then
					// stays there. The line being typed is replaced without being saved.
					_historyIndex = std::min(_historyIndex - 1, std::int32_t(commands.size()));
					if (_historyIndex < std::int32_t(commands.size())) {
						SetCurrentLine(commands[std::size_t(_historyIndex)]);
					}
				}
				break;
			case KeySym::DOWN:
				if (ctrl) {
					ScrollDown(1);
				} else if (_historyIndex < std::int32_t(commands.size())) {
					_historyIndex++;
					// Stepping past the newest command ends the browsing with an empty line.
					if (_historyIndex == std::int32_t(commands.size())) {
						SetCurrentLine({});
					} else {
						SetCurrentLine(commands[std::size_t(_historyIndex)]);
					}
				}
				break;
			case KeySym::PAGEUP: ScrollUp(3); break;
			case KeySym::PAGEDOWN: ScrollDown(3); break;
			case KeySym::RETURN:
			case KeySym::KP_ENTER: ExecuteLine(); break;
			case KeySym::TAB: {
				bool bound = false;
				// Tab closes the console if any player has it mapped to the Console action;
				// otherwise it does nothing here.
				for (std::int32_t player = 0; player < ControlScheme::MaxSupportedPlayers && !bound; player++) {
					for (const MappingTarget& target : ControlScheme::GetMappings(player, PlayerAction::Console)) {
						bound = bound || target.Data == std::uint32_t(KeySym::TAB);
					}
				}
				if (bound) {
					Close();
				}
				break;
			}
			case KeySym::K:
				if (ctrlAlone) {
					SetCurrentLine({});
				}
				break;
			case KeySym::L:
				if (ctrlAlone) {
					ClearHistory();
				}
				break;
			case KeySym::V:
				if (ctrlAlone) {
					Paste();
				}
				break;
			default: break;
		}
	}

	void InGameConsole::ExecuteLine()
	{
		if (_currentLength == 0) {
			return;
		}
		// The hook may write lines or change the console: it works on a copy.
		const String line = String(StringView(_currentLine, _currentLength));
		auto& commands = shared().commandHistory;
		// Only a direct repeat is left out: "a", "a" is stored once, while "a", "b", "a" keeps
		// three entries.
		if (commands.empty() || StringView(commands.back()) != StringView(line)) {
			if (commands.size() >= CommandHistoryLimit) {
				commands.erase(commands.begin());
			}
			commands.push_back(line);
		}
		// Ends any browsing, so the next Up brings back the command just run.
		_historyIndex = std::int32_t(commands.size());

		// These two are matched exactly and before the level handler, which therefore never
		// receives them from here.
		if (StringView(line) == "/clear" || StringView(line) == "/cls") {
			ClearHistory();
		} else if (_levelHandler == nullptr || !_levelHandler->HandleConsoleCommand(line)) {
			// A line is echoed here only when nobody handled it; for a handled one this method
			// writes nothing.
			WriteLine(MessageLevel::Echo, line);
			WriteLine(MessageLevel::Error, Vorn::I18n::Get().GetTranslation("Unknown command"));
		}
		// Runs last, so it also discards anything the handler put into the input line.
		SetCurrentLine({});
	}

	void InGameConsole::Paste()
	{
		String clipboard;
		if (clipboardReader != nullptr) {
			clipboard = clipboardReader();
		} else if (const Vorn::IInputManager* input = Vorn::GetApplication().GetInputManager()) {
			clipboard = input->getClipboardText();
		}
		// A view into the clipboard string, which has to stay alive until the end of the method.
		StringView text = clipboard;
		std::size_t start = 0;
		// Leading blanks go before the search for a line feed, so a paste that starts with empty
		// lines still yields its first line with text. "\n  /help \r\nfoo" is first reduced to
		// "/help \r\nfoo", then cut to "/help \r", and the trailing trim leaves "/help".
		while (start < text.size() && isBlank(text[start])) {
			start++;
		}
		text = text.exceptPrefix(start);
		const void* lineFeed = std::memchr(text.data(), '\n', text.size());
		if (lineFeed != nullptr) {
			text = text.prefix(std::size_t(static_cast<const char*>(lineFeed) - text.data()));
		}
		std::size_t end = text.size();
		while (end > 0 && isBlank(text[end - 1])) {
			end--;
		}
		OnTextInput(text.prefix(end));
	}

	void InGameConsole::ScrollUp(std::int32_t lines)
	{
		const std::int32_t last = std::int32_t(shared().history.size()) - 1;
		// The highest position leaves the oldest line at the bottom: with 5 lines, 3 + 3 is held
		// at 4. For an empty history last is -1, and the outer max turns that into 0.
		_scrollPos = std::max(std::min(_scrollPos + lines, last), 0);
	}

	void InGameConsole::ScrollDown(std::int32_t lines)
	{
		_scrollPos = std::max(_scrollPos - lines, 0);
	}

	void InGameConsole::ToggleTextInput()
	{
		Vorn::Application& application = Vorn::GetApplication();
		if (!application.CanShowScreenKeyboard()) {
			return;
		}
		if (_isScreenKeyboardShown) {
			HideScreenKeyboard();
			return;
		}
		// The callback replaces the whole line and puts the caret at its end. The flag takes the
		// call's result, so a keyboard that failed to show is not hidden later.
		_isScreenKeyboardShown = application.ShowScreenKeyboard(GetCurrentLine(), [this](StringView text) { SetCurrentLine(text); });
	}

	void InGameConsole::HideScreenKeyboard()
	{
		// Without a shown keyboard the application is not touched, so Close() and the destructor
		// can call this at any time.
		if (_isScreenKeyboardShown) {
			static_cast<void>(Vorn::GetApplication().HideScreenKeyboard());
			_isScreenKeyboardShown = false;
		}
	}

	void InGameConsole::Update(float timeMult)
	{
		AnimTime += AnimationStep * timeMult;
		_caretAnim += timeMult;
		if (_isVisible) {
			Vorn::Application& application = Vorn::GetApplication();
			if (application.CanShowScreenKeyboard()) {
				// The keyboard can disappear without HideScreenKeyboard() being called, so the
				// flag is refreshed from the application while the console is open.
				_isScreenKeyboardShown = application.IsScreenKeyboardVisible();
			}
		}
		auto& history = shared().history;
		// Lines start with the same time and lose it together, so an older line never has more
		// left than a newer one. The first expired line from the end therefore means that the rest
		// have expired too.
		for (std::size_t i = history.size(); i-- > 0;) {
			if (history[i].TimeLeft <= 0.0f) {
				break;
			}
			history[i].TimeLeft -= timeMult;
		}
	}

	void InGameConsole::OnUpdate(float timeMult)
	{
		// Not Canvas::OnUpdate(): AnimTime is advanced by Update(), also where the console is not drawn.
		Vorn::SceneNode::OnUpdate(timeMult);
	}

	bool InGameConsole::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		Canvas::OnDraw(renderQueue);
		if (_levelHandler != nullptr) {
			ViewSize = _levelHandler->GetViewSize();
		}
		const Vorn::Rectf safe = ApplySafeArea(Vorn::Rectf(0.0f, 0.0f, float(ViewSize.X), float(ViewSize.Y)), ViewSize);
		const float tx = safe.X + 46.0f;
		// The input line's height on screen; history lines stack upwards from just above it. A
		// safe area of 720 x 405 at the origin gives 345 here, a text width of 650 and an upper
		// limit of 50.
		const float iy = safe.Y + safe.H - 60.0f;
		const float maxWidth = safe.W - 70.0f;
		const float top = safe.Y + 50.0f;
		if (_font == nullptr) {
			return true;
		}

		if (_isVisible) {
			// Covers the full view, not just the safe area. The alpha reaches its limit of 0.6
			// when AnimTime is 0.12.
			DrawSolid(Vector2f(0.0f, 0.0f), 80, Vector2f(float(ViewSize.X), float(ViewSize.Y)), Colorf(0.0f, 0.0f, 0.0f, std::clamp(5.0f * AnimTime, 0.0f, 0.6f)));
			const StringView line = GetCurrentLine();
			const Colorf lineColor = (!line.empty() && line[0] == '/' ? Colorf(0.38f, 0.48f, 0.69f, 0.5f) : Colorf(0.62f, 0.44f, 0.34f, 0.5f));
			const Colorf shadow(0.0f, 0.0f, 0.0f, 0.3f);
			std::int32_t charOffset = 0;
			// Shadows use layer 220 and text 300, between the background at 80 and the caret at
			// 320.
			_font->DrawString(this, ">", charOffset, tx - 16.0f + 1.0f, iy + 2.0f, 220, Alignment::Left, shadow, TextScale, 0.0f, 0.0f, 0.0f, 0.4f, 1.0f);
			_font->DrawString(this, ">", charOffset, tx - 16.0f, iy, 300, Alignment::Left, lineColor, TextScale, 0.0f, 0.0f, 0.0f, 0.4f, 1.0f);
			if (!line.empty()) {
				_font->DrawString(this, line, charOffset, tx + 1.0f, iy + 2.0f, 220, Alignment::Left, shadow, TextScale, 0.0f, 0.0f, 0.0f, 0.4f, 1.0f);
				_font->DrawString(this, line, charOffset, tx, iy, 300, Alignment::Left, lineColor, TextScale, 0.0f, 0.0f, 0.0f, 0.4f, 1.0f);
			}
			// Measured at the scale the line is drawn with; a different one would let the caret
			// drift away from its character.
			const float caretX = _font->MeasureString(line.prefix(_textCursor), TextScale, 1.0f, 1.0f).X;
			// The sine makes the caret blink: after an edit resets _caretAnim it reaches 0.8 in
			// about 6 frames, and the clamp hides it for the negative half of a cycle of about 63
			// frames.
			DrawSolid(Vector2f(tx + caretX + 1.0f, iy - 7.0f), 320, Vector2f(1.0f, 12.0f),
				Colorf(1.0f, 1.0f, 1.0f, std::clamp(1.4f * std::sin(0.1f * _caretAnim), 0.0f, 0.8f)), true);
		}

		auto& history = shared().history;
		// The shared history may have shrunk since this console last scrolled, which would put the
		// start index below zero; the view then returns to the newest line.
		if (_scrollPos >= std::int32_t(history.size())) {
			_scrollPos = 0;
		}
		float bottom = iy - 4.0f;
		// Goes from newer to older lines: 10 lines scrolled by 2 start at index 7. The limit is
		// tested before a line is placed, so the last one drawn may reach above it.
		for (std::int32_t i = std::int32_t(history.size()) - 1 - _scrollPos; i >= 0 && bottom >= top; i--) {
			ConsoleMessage& message = history[std::size_t(i)];
			if (message.Level == MessageLevel::Debug && !_isVisible) {
				continue;
			}
			const float visibility = VisibilityOf(message.TimeLeft, _isVisible);
			// Older lines have no more time left than this one, so none of them could be visible
			// either.
			if (visibility <= 0.0f) {
				break;
			}
			const Colorf color = ColorOf(message.Level, visibility);
			FormattedTextBlock& text = message.Text;
			// Font, colour and width are set again at each draw, because the line may have been
			// created by another console, the view may have changed and the fade goes on.
			text.SetFont(_font);
			text.SetDefaultColor(color);
			text.SetProposedWidth(maxWidth);
			// The height and the parts used below come from the layout, so it has to exist by now.
			if (text.GetParts().empty()) {
				text.Recalculate();
			}
			const std::int32_t height = text.GetHeight();
			if (height > 0) {
				// From here on bottom is this line's upper edge: 341 and a height of 24 give 317,
				// the parts are placed downwards from there, and the next older line ends at 317.
				bottom -= float(height);
			}

			std::int32_t charOffset = 0;
			if (message.Level == MessageLevel::Echo) {
				// The root keeps the shadow from fading as fast as the mark: an alpha of 0.25
				// gives 0.15, half of the full 0.3.
				const Colorf markShadow(0.0f, 0.0f, 0.0f, 0.3f * std::sqrt(std::min(std::max(color.A, 0.0f), 1.0f)));
				_font->DrawString(this, "\xE2\x80\xBA", charOffset, tx - 13.0f, bottom + 2.0f, 220, Alignment::Left, markShadow, TextScale, 0.0f, 0.0f, 0.0f,
					0.4f, 1.0f);
				_font->DrawString(this, "\xE2\x80\xBA", charOffset, tx - 13.0f, bottom, 300, Alignment::Left, color, TextScale, 0.0f, 0.0f, 0.0f, 0.4f, 1.0f);
			}
			const float shadowOffset = 2.8f * text.GetDefaultScale();
			// The first pass draws the shadows of the parts and the second their text, shifted by
			// 2.24 at the default scale of 0.8.
			for (std::int32_t pass = 0; pass < 2; pass++) {
				for (const FormattedTextBlock::Part& part : text.GetParts()) {
					// The position is relative to the line's own upper edge, so this limits how
					// much of one long message is drawn, not where on the screen it may be.
					if (part.Location.Y + part.Height > MaxLineBottom) {
						break;
					}
					// An ellipsis part is marked by a special offset, not a position in the text,
					// so its dots are supplied here.
					const StringView partText = (part.Offset == FormattedTextBlock::EllipsisOffset ? StringView("...") : text.GetPartText(part));
					if (pass == 0) {
						_font->DrawString(this, partText, charOffset, tx + part.Location.X, bottom + part.Location.Y + shadowOffset, 220, Alignment::Left,
							Colorf(0.0f, 0.0f, 0.0f, 0.29f), part.Scale, 0.0f, 4.0f, 4.0f, 0.4f, part.CharSpacing);
					} else {
						_font->DrawString(this, partText, charOffset, tx + part.Location.X, bottom + part.Location.Y, 300, Alignment::Left, part.Color,
							part.Scale, 0.0f, 4.0f, 4.0f, 0.4f, part.CharSpacing);
					}
				}
			}
		}
		return true;
	}
}
