/*
 * Applies editing keys and typed text to a UTF-8 string around a byte cursor. HandleKey() and
 * InsertText() first pull a cursor past the end back to it, then rebuild the string from the parts
 * on either side. A handled key or an accepted text restarts the caret clock that Update()
 * advances. Neither method looks at IsActive, so that is left to the owner.
 */
#include "Zelk2/UI/Menu/Core/MenuTextInput.h"

#include "Shared/Base/Utf8.h"

#include <cstring>

namespace Zelk2::UI::Menu
{
	MenuTextInput::MenuTextInput() : Cursor(0), CaretTime(0.0f), MaxLength(DefaultMaxLength), IsActive(false) {}

	void MenuTextInput::SetText(Haxel::Containers::StringView text)
	{
		Text = text;
		Cursor = std::uint32_t(Text.size());
		IsActive = true;
		Touch();
	}

	void MenuTextInput::Deactivate()
	{
		IsActive = false;
	}

	void MenuTextInput::Touch()
	{
		CaretTime = 0.0f;
	}

	bool MenuTextInput::HandleKey(Vorn::KeySym key)
	{
		const std::size_t size = Text.size();
		// Text and Cursor are public, so the text may have become shorter since the last call.
		if (Cursor > size) {
			Cursor = std::uint32_t(size);
		}
		switch (key) {
			case Vorn::KeySym::BACKSPACE:
				if (Cursor > 0) {
					// A malformed sequence goes byte by byte.
					const std::size_t start = Haxel::Utf8::PrevChar(Text.data(), size, Cursor).second;
					// With "abcd" and the cursor at 2, `start` is 1: "a" and "cd" are joined and
					// the cursor goes to 1.
					Text = Haxel::Containers::String(Haxel::Containers::StringView(Text).prefix(start)) + Haxel::Containers::StringView(Text).exceptPrefix(Cursor);
					Cursor = std::uint32_t(start);
				}
				break;
			case Vorn::KeySym::DELETE:
				if (Cursor < size) {
					const std::size_t end = Haxel::Utf8::NextChar(Text.data(), size, Cursor).second;
					Text = Haxel::Containers::String(Haxel::Containers::StringView(Text).prefix(Cursor)) + Haxel::Containers::StringView(Text).exceptPrefix(end);
				}
				break;
			case Vorn::KeySym::LEFT:
				if (Cursor > 0) {
					Cursor = std::uint32_t(Haxel::Utf8::PrevChar(Text.data(), size, Cursor).second);
				}
				break;
			case Vorn::KeySym::RIGHT:
				if (Cursor < size) {
					Cursor = std::uint32_t(Haxel::Utf8::NextChar(Text.data(), size, Cursor).second);
				}
				break;
			case Vorn::KeySym::HOME:
				Cursor = 0;
				break;
			case Vorn::KeySym::END:
				Cursor = std::uint32_t(size);
				break;
			default:
				return false;
		}
		Touch();
		// True also when nothing changed, such as Left at the start.
		return true;
	}

	bool MenuTextInput::InsertText(Haxel::Containers::StringView text)
	{
		const std::size_t size = Text.size();
		if (Cursor > size) {
			Cursor = std::uint32_t(size);
		}
		// Too long a text is refused whole, not cut: with 60 bytes held and a limit of 64, 5 more
		// change nothing.
		if (text.empty() || size + text.size() > MaxLength) {
			return false;
		}
		const Haxel::Containers::StringView current = Text;
		Text = Haxel::Containers::String(current.prefix(Cursor)) + text + current.exceptPrefix(Cursor);
		Cursor += std::uint32_t(text.size());
		Touch();
		return true;
	}

	void MenuTextInput::Update(float timeMult)
	{
		CaretTime += timeMult;
	}
}
