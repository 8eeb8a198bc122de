/*
 * Composes the credits as one rich text and scrolls it through a clipped panel. The constructor
 * assembles the text in a fixed buffer, collecting translator lines from the catalogs it finds in
 * the content folders, and gives it to _textBlock; _descriptionBlock holds the opening paragraph
 * alone, to measure where the address line falls. OnUpdate() and OnTouchEvent() both move
 * _scrollOffset, by keys, by itself, by dragging or by flick. OnDrawClipped() then limits that
 * offset, sets _scrollMax, redoes the layout when the width changed and draws.
 */
#include "Zelk2/UI/Menu/AboutSection.h"

#include "Shared/Base/Format.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/ProjectAddress.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The text moves this far a frame by itself, and runs back this fast at its end. */
		constexpr float AutoScrollSpeed = 0.4f;
		// Applied against the scroll direction once OnDrawClipped() has seen the text run out at
		// its end.
		constexpr float RewindSpeed = 16.0f;
		/** The address is in view while the scroll offset lies strictly between these. */
		constexpr float AddressInViewFrom = 40.0f;
		constexpr float AddressInViewTo = 400.0f;
		/** A flick loses this much speed a frame: the float just above 28. */
		constexpr float FlickDecay = 28.000002f;

		struct Person
		{
			// Contributors and libraries share this type; for a library the second field carries
			// the project page.
			const char* Name;
			/** Empty for none. */
			const char* Role;
		};
		constexpr const char* Developer = "The Zelk\u00B2 Solvane developers";
		constexpr Person Contributors[] = {
			{"Ansel Brook", "Level conversion"},
			{"Corin Vale", ""},
			{"Dessa Mourne", "Testing"},
			{"Eskil Harrow", ""},
			{"Fenna Roe", "Translations"},
			{"Garrick Sol", ""},
			{"Hale Ostrander", "Audio"},
			{"Ines Marlow", ""},
			{"Jory Quill", "Linux packaging"},
			{"Kesia Thorn", ""},
			{"Lund Arvo", "Multiplayer testing"},
			{"Mira Sallow", ""},
			{"Nils Orrey", "Menus"},
		};
		/** The libraries the program is built on, each with its project page. */
		constexpr Person Libraries[] = {
			{"SDL2", "libsdl.org"},
			{"OpenAL Soft", "openal-soft.org"},
			{"libogg and libvorbis", "xiph.org"},
			{"libopenmpt", "lib.openmpt.org"},
			{"libcurl", "curl.se"},
			{"zlib", "zlib.net"},
			{"JsonCpp", "github.com/open-source-parsers/jsoncpp"},
			{"ENet", "enet.bespin.org"},
			{"xxHash", "xxhash.com"},
			{"libepoxy", "github.com/anholt/libepoxy"},
			{"Vulkan Loader", "vulkan.lunarg.com"},
			{"WebSocket++", "zaphoyd.com/websocketpp"},
			{"Asio", "think-async.com"},
			{"OpenSSL", "openssl.org"},
			{"elfutils", "sourceware.org/elfutils"},
		};

		/** Text appended to a fixed buffer; what does not fit is cut at the buffer's end. */
		struct TextBuffer
		{
			// Not zero-terminated: readers must use Length. Length never exceeds Capacity, so the
			// subtraction in append() cannot wrap.
			char* Data;
			std::size_t Capacity;
			std::size_t Length = 0;

			void append(StringView text)
			{
				// With a capacity of 10 and 8 bytes used, a text of 5 bytes adds its first 2, and
				// later texts add nothing.
				const std::size_t count = std::min(text.size(), Capacity - Length);
				std::memcpy(Data + Length, text.data(), count);
				Length += count;
			}
			template<class... Args>
			void appendFormatted(const char* format, const Args&... args)
			{
				append(Haxel::format(format, args...));
			}
		};

		String translated(const char* text)
		{
			return String(Vorn::I18n::Get().GetTranslation(text));
		}

		/** The value of the catalog header's "Language-Team:" line, trimmed. */
		StringView languageTeam(StringView header)
		{
			// The result is a view into `header`, so it is valid only as long as the catalog's
			// text is. "Language-Team: Czech\r\n" gives "Czech".
			static constexpr StringView Key = "Language-Team:";
			const StringView found = header.find(Key);
			// A null data pointer is how find() reports no match; an empty result makes the caller
			// leave the translator out.
			if (found.data() == nullptr) {
				return {};
			}
			StringView value = header.exceptPrefix(std::size_t(found.data() - header.data()) + Key.size());
			const StringView lineEnd = value.find('\n');
			// A value on the header's last line may have no line feed after it; the rest of the
			// header is then the value.
			if (lineEnd.data() != nullptr) {
				value = value.prefix(lineEnd.data());
			}
			while (!value.empty() && (value[0] == ' ' || value[0] == '\t' || value[0] == '\r')) {
				value = value.exceptPrefix(1);
			}
			while (!value.empty() && (value[value.size() - 1] == ' ' || value[value.size() - 1] == '\t' || value[value.size() - 1] == '\r')) {
				value = value.exceptSuffix(1);
			}
			return value;
		}

		/** Forwards a touch's pointer by the id that caused the event; null when it is not listed. */
		const Vorn::TouchEvent::Pointer* changedPointer(const Vorn::TouchEvent& event)
		{
			// Bounded by MaxPointers as well, whatever count the event reports.
			const std::int32_t count = std::min(event.count, Vorn::TouchEvent::MaxPointers);
			for (std::int32_t i = 0; i < count; i++) {
				if (event.pointers[i].id == event.actionIndex) {
					return &event.pointers[i];
				}
			}
			return nullptr;
		}
	}

	// Cursor and remaining change together, and only after a whole line was copied; every early
	// return leaves both as they were, so the caller can go on with the next catalog.
	void AppendTranslatorLine(const Vorn::I18n& catalog, StringView code, char*& cursor, std::size_t& remaining)
	{
		const StringView team = languageTeam(catalog.LookupTranslation(""));
		if (team.empty()) {
			return;
		}
		// A code without a known language name still credits the team, just without the name in
		// brackets.
		const StringView languageName = Vorn::I18n::GetLanguageName(code);
		const String line = (languageName.empty() ? Haxel::format("\f[c:#707070]{}\f[/c]\n", team)
												  : Haxel::format("\f[c:#707070]{}\f[/c]  \f[h:86]({})\f[/h]\n", team, languageName));
		// Only a line that fits whole; a formatted text cut at its limit would not be the whole line either.
		if (line.size() >= remaining || line.size() < team.size()) {
			// A line exactly as long as the space left is refused too, so a written line leaves at
			// least one byte over.
			return;
		}
		std::memcpy(cursor, line.data(), line.size());
		cursor += line.size();
		remaining -= line.size();
	}

	void AppendTranslatorLine(StringView path, char*& cursor, std::size_t& remaining)
	{
		if (FileSystem::GetExtension(path) != "mo") {
			return;
		}
		// The file name is the language code: "pt_BR.mo" gives "pt_BR", which just meets the limit
		// of five bytes. Longer names are not taken for languages.
		const StringView code = FileSystem::GetFileNameWithoutExtension(path);
		if (code.empty() || code.size() > 5) {
			return;
		}
		// A catalog of its own: the interface keeps its language.
		Vorn::I18n catalog;
		if (!catalog.LoadFromFile(path)) {
			return;
		}
		AppendTranslatorLine(catalog, code, cursor, remaining);
	}

	// The offset starts at 0, which puts the first line at the panel's lower edge, and automatic
	// scrolling is on, so the text rises into view by itself.
	AboutSection::AboutSection()
		: _scrollMax(0.0f), _touchTime(0.0f), _scrollSpeed(0.0f), _scrollOffset(0.0f), _keySpeed(0.0f), _scrollDirection(0), _autoScroll(true),
			_autoScrollRewind(false)
	{
		char buffer[TextCapacity];
		TextBuffer text{buffer, sizeof(buffer)};

		// Kept in its own string because it is used twice: as the start of the whole text and
		// alone in _descriptionBlock.
		const String description = translated(
			"Reimplementation of the game \f[c:#9e7056]Zelk Tervane 2\f[/c] released in 1998. Supports various versions of the game (Shareware Demo, "
			"Winter Lark '98, The Quiet Archive and Yule Annals). Also, it partially supports some features of ZT2+ extension.");
		text.append(description);
		text.append("\n");
		// Without an address of the build the invitation and the address line are left out.
		const String address = GetProjectAddress();
		if (!address.empty()) {
			// The invitation and the address directly follow the description. The highlight in
			// OnDrawClipped() is placed by the description's height, so text inserted between them
			// would shift the address away from it.
			text.append(translated("For more information, visit the official website:"));
			text.appendFormatted("\n\f[w:80]\f[c:#707070]{}\f[/c]\f[/w]\n", address);
		}
		text.appendFormatted("\n\n\f[h:125]\f[j]{}\f[/j]\f[/h]\n\f[c:#d0705d]{}\f[/c]\n", translated("Developers"), Developer);
		text.appendFormatted("\n\n\f[h:125]\f[j]{}\f[/j]\f[/h]\n", translated("Contributors"));
		for (const Person& person : Contributors) {
			// The role is read without a null check, so a person without one needs an empty
			// string.
			if (person.Role[0] != '\0') {
				text.appendFormatted("\f[c:#707070]{}\f[/c]  \f[h:86]({})\f[/h]\n", person.Name, person.Role);
			} else {
				text.appendFormatted("\f[c:#707070]{}\f[/c]\n", person.Name);
			}
		}
		text.appendFormatted("\n\n\f[h:125]\f[j]{}\f[/j]\f[/h]\n", translated("Translators"));

		ContentResolver& resolver = ContentResolver::Get();
		// Room for exactly the three candidates below; only the user folder is left out when
		// empty, the other two are checked in the loop.
		StringView folders[3];
		std::int32_t folderCount = 0;
		if (!resolver.GetUserContentPath().empty()) {
			folders[folderCount++] = resolver.GetUserContentPath();
		}
		folders[folderCount++] = resolver.GetContentPath();
		folders[folderCount++] = resolver.GetCachePath();
		for (std::int32_t i = 0; i < folderCount; i++) {
			if (folders[i].empty()) {
				continue;
			}
			const String translations = FileSystem::CombinePath(folders[i], "Translations");
			for (StringView file : FileSystem::Directory(translations, FileSystem::EnumerationOptions::SkipDirectories | FileSystem::EnumerationOptions::SkipSpecial)) {
				// The helper works on a cursor and a remaining count, so the buffer's state is
				// unpacked for each file and Length is worked out again from where the cursor
				// ended.
				char* cursor = buffer + text.Length;
				std::size_t remaining = text.Capacity - text.Length;
				AppendTranslatorLine(file, cursor, remaining);
				text.Length = std::size_t(cursor - buffer);
			}
		}

		text.appendFormatted("\n\n{}", translated("This project uses modified \f[c:#9e7056]Vorn\f[/c] game engine and following libraries:"));
		text.append("\n");
		for (const Person& library : Libraries) {
			text.appendFormatted("{} \u00B7 \f[h:80]\f[c:#707070]{}\f[/c]\f[/h]\n", library.Name, library.Role);
		}

		// Null when headless; OnDrawClipped() then skips the text.
		Font* font = (resolver.IsHeadless() ? nullptr : resolver.RequestFont(0));
		// Both blocks need the same settings: the description must wrap here just as it does
		// inside the full text, or its height would no longer tell where the address is. The width
		// of 4096 is provisional, until the first clipped draw sets the real one.
		for (FormattedTextBlock* block : {&_textBlock, &_descriptionBlock}) {
			block->SetAlignment(Alignment::Center);
			block->SetDefaultScale(0.8f);
			block->SetMultiLine(true);
			block->SetWrapping(true);
			block->SetFont(font);
			block->SetProposedWidth(4096.0f);
		}
		_textBlock.SetText(StringView(buffer, text.Length));
		_descriptionBlock.SetText(description);
	}

	AboutSection::~AboutSection() = default;

	void AboutSection::SetFont(Font* font)
	{
		_textBlock.SetFont(font);
		_descriptionBlock.SetFont(font);
	}

	Vorn::Recti AboutSection::GetClipRectangle(const Vorn::Recti& contentBounds)
	{
		// The 42 pixels taken off the height match the panel's lower edge in OnDraw() and the
		// scroll area in OnDrawClipped().
		return Vorn::Recti(contentBounds.X, contentBounds.Y + 1, contentBounds.W, contentBounds.H - 42);
	}

	void AboutSection::OpenWebsite()
	{
		// Fire and taps arrive here wherever the text stands, so this check keeps them from
		// opening a page whose address has scrolled away. The sound confirms a page that was
		// really opened.
		if (_scrollOffset <= AddressInViewFrom || _scrollOffset >= AddressInViewTo) {
			return;
		}
		const String address = GetProjectAddress();
		if (!address.empty() && Vorn::GetApplication().OpenUrl(address) && _root != nullptr) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
		}
	}

	void AboutSection::OnUpdate(float timeMult)
	{
		if (_root == nullptr) {
			return;
		}
		// One branch runs per frame: Fire and Menu come before the scroll keys, and automatic
		// scrolling moves the text only when none of them is active.
		if (_root->ActionHit(PlayerAction::Fire)) {
			OpenWebsite();
		} else if (_root->ActionHit(PlayerAction::Menu)) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_root->LeaveSection();
			// Nothing of the section is touched after it asked to be left.
			return;
		} else if (_root->ActionPressed(PlayerAction::Up) || _root->ActionPressed(PlayerAction::Down)) {
			// Holding a key speeds up by 0.16 a frame, reaching about 8 pixels a frame after some
			// 50 frames; letting go resets it. Any manual scroll ends the automatic one for good.
			if (_keySpeed < 8.0f) {
				_keySpeed += 0.16f * timeMult;
			}
			_autoScroll = false;
			_scrollOffset += (_root->ActionPressed(PlayerAction::Up) ? -_keySpeed : _keySpeed) * timeMult;
		} else {
			_keySpeed = 0.0f;
			if (_autoScroll) {
				_scrollOffset += (_autoScrollRewind ? -RewindSpeed : AutoScrollSpeed) * timeMult;
			}
		}

		if (_scrollSpeed > 0.0f) {
			// A touch start of (0, 0) stands for no finger down, so a flick coasts only after
			// release. A speed of 500 moves the text 500 × 0.004 = 2 pixels a frame.
			if (_touchStart.X == 0.0f && _touchStart.Y == 0.0f) {
				float offset = _scrollOffset + float(_scrollDirection) * _scrollSpeed * 0.004f * timeMult;
				// At either end the flick bounces: it turns round and keeps a fifth of its speed.
				if (_scrollDirection == -1 && offset < 0.0f) {
					_scrollDirection = 1;
					offset = 0.0f;
					_scrollSpeed *= 0.2f;
				} else if (_scrollDirection == 1 && offset > _scrollMax) {
					_scrollDirection = -1;
					offset = _scrollMax;
					_scrollSpeed *= 0.2f;
				}
				_scrollOffset = offset;
			}
			// Runs while a finger is down too, so holding still before letting go bleeds the flick
			// away.
			_scrollSpeed = std::max(_scrollSpeed - FlickDecay * timeMult, 0.0f);
		}
		// Counted in frames, and reset by each new touch; it tells a tap from a long press.
		_touchTime += timeMult;
	}

	void AboutSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		if (_root == nullptr) {
			return;
		}
		const float width = float(viewSize.X);
		const float height = float(viewSize.Y);
		switch (event.type) {
			case Vorn::TouchEventType::Down: {
				const Vorn::TouchEvent::Pointer* pointer = changedPointer(event);
				if (pointer == nullptr) {
					return;
				}
				// Pointer positions are fractions of the view, hence the scaling. The top 80
				// pixels act as a back button, before a drag can start.
				if (pointer->y * height < 80.0f) {
					_root->PlaySfx(MenuSelectSound, 0.5f);
					_root->LeaveSection();
					return;
				}
				_autoScroll = false;
				_touchTime = 0.0f;
				_touchStart = _touchLast = Vorn::Vector2f(pointer->x * width, pointer->y * height);
				break;
			}
			case Vorn::TouchEventType::Move: {
				// Ignores moves that belong to no accepted touch, such as one whose press was not
				// recorded.
				if (_touchStart.X == 0.0f && _touchStart.Y == 0.0f) {
					return;
				}
				const Vorn::TouchEvent::Pointer* pointer = changedPointer(event);
				if (pointer == nullptr) {
					return;
				}
				const Vorn::Vector2f position(pointer->x * width, pointer->y * height);
				// Positive when the finger moves up, which advances the text.
				const float delta = _touchLast.Y - position.Y;
				if (delta != 0.0f) {
					_scrollOffset += delta;
					// The speed is a running sum that keeps 0.8 of itself per move. Steady moves
					// of 4 pixels add 200 each and settle near 1000 before decay, which coasts at
					// 1000 × 0.004 = 4 pixels a frame, the finger's own pace. Turning round
					// discards the old speed.
					float kept = 0.8f * _scrollSpeed;
					if (delta < -0.1f && _scrollDirection != -1) {
						_scrollDirection = -1;
						kept = 0.0f;
					} else if (delta > 0.1f && _scrollDirection < 1) {
						_scrollDirection = 1;
						kept = 0.0f;
					}
					_scrollSpeed = std::abs(delta) * 0.2f / 0.004f + kept;
				}
				_touchLast = position;
				break;
			}
			case Vorn::TouchEventType::Up: {
				if (_touchStart.X == 0.0f && _touchStart.Y == 0.0f) {
					return;
				}
				const float dx = _touchLast.X - _touchStart.X;
				const float dy = _touchLast.Y - _touchStart.Y;
				// A tap ends within 10 pixels of its start (100 is the square), lasts at most 60
				// frames and lies below the top 120 pixels; anything else was a drag or a press.
				if (dx * dx + dy * dy <= 100.0f && _touchTime <= 60.0f && _touchLast.Y > 120.0f) {
					OpenWebsite();
				}
				// Back to the marker for no touch, which lets the flick in OnUpdate() begin.
				_touchStart = Vorn::Vector2f(0.0f, 0.0f);
				break;
			}
			default:
				break;
		}
	}

	void AboutSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		// Drawn outside the clip rectangle; its top and bottom are the same as those of the scroll
		// area in OnDrawClipped().
		DrawMenuPanel(_root, float(bounds.X) + float(bounds.W) * 0.5f, float(bounds.Y + 2), float(bounds.Y + bounds.H - 42));
	}

	void AboutSection::OnDrawClipped(Canvas* canvas)
	{
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float top = float(bounds.Y + 2);
		const float bottom = float(bounds.Y + bounds.H - 42);
		const float visible = bottom - top;
		const float centerX = float(bounds.X) + float(bounds.W) * 0.5f;

		const float textHeight = float(_textBlock.GetHeight());
		// At offset 0 the text begins at the lower edge, at the maximum its end has reached the
		// upper one. With 200 visible and a text 900 high, that is 1100.
		_scrollMax = visible + textHeight;
		if (_autoScroll && _autoScrollRewind && _scrollOffset < visible - 16.0f) {
			_autoScroll = false;
			_scrollOffset = visible - 16.0f;
		} else if (_scrollOffset < 0.0f || textHeight <= 0.0f) {
			_scrollOffset = 0.0f;
		} else if (_scrollOffset > _scrollMax) {
			_scrollOffset = _scrollMax;
			if (_autoScroll) {
				_autoScrollRewind = true;
			}
		}

		// The reduction is twice the margin, which leaves equal space on both sides.
		float margin, scale, reduction;
		if (_root->GetViewSize().Y < 300) {
			margin = 24.0f, scale = 0.7f, reduction = 48.0f;
		} else if (bounds.W > 450) {
			margin = 60.0f, scale = 0.8f, reduction = 120.0f;
		} else {
			margin = 20.0f, scale = 0.8f, reduction = 40.0f;
		}
		for (FormattedTextBlock* block : {&_textBlock, &_descriptionBlock}) {
			block->SetDefaultScale(scale);
			const float proposed = float(bounds.W) - reduction;
			// Layout is redone only when the width differs from the last one or no parts exist
			// yet, not on every frame.
			if (block->GetParts().empty() || block->GetProposedWidth() != proposed) {
				block->SetProposedWidth(proposed);
				block->Recalculate();
			}
		}

		// Rounded so that the text sits on whole pixels although the offset grows by fractions
		// such as 0.4.
		const float origin = bottom - std::round(_scrollOffset);
		// The highlight marks the address line, which a build without an address leaves out.
		if (!GetProjectAddress().empty()) {
			const float descriptionHeight = float(std::max(_descriptionBlock.GetHeight(), 0));
			_root->DrawElement(MenuElement::Glow, 0, centerX, origin + descriptionHeight + 16.0f, 600, Alignment::Center,
				Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.4f), 10.0f, 5.0f, true, true);
		}

		const Font* font = _textBlock.GetFont();
		if (font != nullptr && canvas != nullptr) {
			const float shadowOffset = 2.8f * _textBlock.GetDefaultScale();
			// All shadows go first on layer 620, then the glyphs on layer 700, so no part's shadow
			// covers a neighbour's text. The character offset restarts with each pass, so both
			// begin from the same count.
			for (std::int32_t pass = 0; pass < 2; pass++) {
				std::int32_t charOffset = 0;
				for (const FormattedTextBlock::Part& part : _textBlock.GetParts()) {
					if (part.Location.Y + part.Height > 1000000.0f) {
						break;
					}
					const float x = float(bounds.X) + margin + part.Location.X;
					const float y = origin + part.Location.Y;
					const float angle = (part.Animated ? 0.7f : 0.0f);
					if (pass == 0) {
						font->DrawString(canvas, _textBlock.GetPartText(part), charOffset, x, y + shadowOffset, 620, Alignment::Left,
							Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.29f), part.Scale, angle, 1.0f, 1.0f, 0.4f, part.CharSpacing, 1.0f);
					} else {
						font->DrawString(canvas, _textBlock.GetPartText(part), charOffset, x, y, 700, Alignment::Left, part.Color, part.Scale, angle, 1.0f,
							1.0f, 0.4f, part.CharSpacing, 1.0f);
					}
				}
			}
		}

		// Shades the upper edge once the first line comes within 6 pixels of it, a sign that text
		// continues above.
		if (_scrollOffset > visible - 6.0f) {
			_root->DrawElement(MenuElement::Glow, 0, centerX, top, 900, Alignment::Center, Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.3f), 30.0f, 5.0f);
		}
		// The left side equals the text's height, so the lower edge is shaded for as long as the
		// text's end lies below it.
		if (_scrollMax - visible > _scrollOffset) {
			_root->DrawElement(MenuElement::Glow, 0, centerX, bottom, 900, Alignment::Center, Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.3f), 30.0f, 5.0f);
		}
	}
}
