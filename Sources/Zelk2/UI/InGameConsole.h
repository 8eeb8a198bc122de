#pragma once

// The in-game console of a level and the message history shared by every level: the recent lines
// shown above the bottom of the view while it is closed, the whole history and an input line for
// chat and commands while it is open, and a copy of every line in the log.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Primitives/Colorf.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/FormattedTextBlock.h"

#include <cstddef>
#include <cstdint>

namespace Zelk2
{
	class LevelHandler;
}

namespace Vorn
{
	struct KeyboardEvent;
	class RenderQueue;
}

namespace Zelk2::UI
{
	class Font;

	/** What a line of the history is: it chooses the line's colour, when it shows and how it is logged. */
	enum class MessageLevel : std::int32_t
	{
		/** The user's own typed line, or the local player's own chat line; drawn with a mark in front. */
		Echo = 1,
		/** Level notes; shown only while the console is open. */
		Debug = 2,
		/** Chat and notices appended without a log copy. */
		Info = 3,
		/** A chat line received from a player. */
		Chat = 4,
		/** The server's answers to commands. */
		Reply = 5,
		Warning = 7,
		Error = 8,
		Assert = 9,
		Fatal = 10,
	};

	/** One line of the history. */
	struct ConsoleMessage
	{
		/** Frames a new line stays visible while the console is closed. */
		static constexpr float VisibleFrames = 300.0f;

		ConsoleMessage(MessageLevel level, Haxel::Containers::StringView text, Font* font);

		MessageLevel Level;
		/** Frames (60 a second) the line stays visible while the console is closed. */
		float TimeLeft;
		/** The line's text and its layout: multi-line, wrapping, at scale 0.8. */
		FormattedTextBlock Text;
	};

	/**
		The canvas a level screen lays over the level. The level handler makes one per level screen,
		gives it its font, opens and closes it (Open(), Close()), and hands it its keys (only while it
		is open and no in-game menu is) and its text input. The message history and the history of
		typed commands are process-wide: they outlive the console and the level, so that a new level
		screen shows the lines written before it. Main thread only.
	*/
	class InGameConsole : public Canvas
	{
	public:
		/** The input line holds at most this many bytes of UTF-8. */
		static constexpr std::size_t MaxLineLength = 127;
		/** AnimTime grows by this a frame; the level opens the console only once it passed one step since it closed. */
		static constexpr float AnimationStep = 0.014f;
		/** A new console keeps the newest this many lines of the history. */
		static constexpr std::size_t KeptLines = 64;
		/**
			The history never holds more lines than this: a peer that writes line after line (chat,
			notices) cannot make it grow without end. The oldest lines go first, HistoryDropCount at a
			time, so that dropping does not move the whole history for every new line.
		*/
		static constexpr std::size_t HistoryLimit = 1024;
		static constexpr std::size_t HistoryDropCount = 256;
		/** The typed commands kept for browsing; the oldest goes first. */
		static constexpr std::size_t CommandHistoryLimit = 256;

		/** Trims the history to its newest KeptLines lines. */
		explicit InGameConsole(LevelHandler* levelHandler);
		/** Hides the screen keyboard it showed; the histories stay. */
		~InGameConsole() override;

		InGameConsole(const InGameConsole&) = delete;
		InGameConsole& operator=(const InGameConsole&) = delete;

		/**
			Appends a line of `level` to the history, writes its log copy (without its tags, its control
			bytes escaped, "> │ {}" for Echo, "< │ {}" for the levels from Chat on, none for Debug and
			Info) and brings every console back to the newest line.
		*/
		static void WriteLine(MessageLevel level, Haxel::Containers::StringView text);
		/** Appends an Info line without a log copy and brings every console back to the newest line. */
		static void AppendMessage(Haxel::Containers::StringView text);
		/** Destroys every line of the history (the command history stays). */
		static void ClearHistory();
		static std::size_t GetHistorySize();
		static Haxel::Containers::ArrayView<const ConsoleMessage> GetHistory();
		static Haxel::Containers::ArrayView<const Haxel::Containers::String> GetCommandHistory();

		/** Opens the console with an empty input line, its backdrop fading in from now. */
		void Open();
		/** Closes it, hiding the screen keyboard; the input line is kept until the next opening. */
		void Close();
		bool IsVisible() const noexcept
		{
			return _isVisible;
		}
		/** Opens (as Open()) or closes (as Close()) the console. */
		void SetVisible(bool visible)
		{
			if (visible) {
				Open();
			} else {
				Close();
			}
		}

		/** Line editing, history browsing, scrolling and running the line (Enter). */
		void OnKeyPressed(const Vorn::KeyboardEvent& event);
		/** Inserts one piece of typed text at the caret when the line stays within MaxLineLength bytes. */
		void OnTextInput(Haxel::Containers::StringView text);
		/** Shows or hides the platform's screen keyboard for the input line; nothing where there is none. */
		void ToggleTextInput();
		/**
			The console's timers, once a frame from the level's frame loop (whether or not the console is
			drawn): the backdrop's AnimTime grows by AnimationStep, the caret's by one, and the newest
			lines lose their frames. `timeMult` is 1.0 per 60th of a second.
		*/
		void Update(float timeMult);
		/** The scene node's own update only: the timers are the level's to advance (Update()). */
		void OnUpdate(float timeMult) override;
		/** Draws the backdrop, the input line and the history; always true. */
		bool OnDraw(Vorn::RenderQueue& renderQueue) override;

		Font* GetFont() const noexcept
		{
			return _font;
		}
		/** The font of the console and of every line of the history; their layout is redone. */
		void SetFont(Font* font);

		Haxel::Containers::StringView GetCurrentLine() const noexcept
		{
			return Haxel::Containers::StringView(_currentLine, _currentLength);
		}
		std::size_t GetTextCursor() const noexcept
		{
			return _textCursor;
		}
		std::int32_t GetScrollPosition() const noexcept
		{
			return _scrollPos;
		}
		std::int32_t GetHistoryIndex() const noexcept
		{
			return _historyIndex;
		}
		float GetCaretAnimation() const noexcept
		{
			return _caretAnim;
		}

		/** Test seam: where pasting reads the clipboard instead of the input manager; null restores it. */
		static void SetClipboardReader(Haxel::Containers::String (*reader)()) noexcept;

		/** How visible a line is with `timeLeft` frames: 1 while open, else 0.06 × its frames left, at most 1. */
		static float VisibilityOf(float timeLeft, bool consoleOpen) noexcept;
		/** The colour a line of `level` is drawn in at `visibility`. */
		static Vorn::Colorf ColorOf(MessageLevel level, float visibility) noexcept;

	private:
		LevelHandler* _levelHandler;
		Font* _font;
		char _currentLine[MaxLineLength + 1];
		std::size_t _currentLength;
		std::size_t _textCursor;
		float _caretAnim;
		std::int32_t _historyIndex;
		std::int32_t _scrollPos;
		bool _isVisible;
		bool _isScreenKeyboardShown;

		/** Replaces the input line with `text` (cut to MaxLineLength bytes on a character boundary), caret at its end. */
		void SetCurrentLine(Haxel::Containers::StringView text);
		/** Inserts `text` at the caret when the line stays within MaxLineLength bytes; false otherwise. */
		bool InsertAtCaret(Haxel::Containers::StringView text);
		void EraseRange(std::size_t from, std::size_t to);
		void ExecuteLine();
		void Paste();
		void ScrollUp(std::int32_t lines);
		void ScrollDown(std::int32_t lines);
		void HideScreenKeyboard();
	};

	/**
		`text` without the inline formatting tags of rich text: a form feed followed by "[" opens a tag
		that ends with the next "]" (a tag left open drops the rest); a form feed not followed by "[" is
		kept unless what follows it in the result would make it a tag; zero bytes are dropped. Any
		thread.
	*/
	Haxel::Containers::String StripFormatting(Haxel::Containers::StringView text);
}
