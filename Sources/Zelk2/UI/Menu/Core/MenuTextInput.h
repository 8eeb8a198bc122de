#pragma once

// The edit state of a menu text field: the text, a cursor, the caret's clock and the editing keys.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Input/InputEvents.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/**
		The text being edited in a menu field, UTF-8. The cursor is a byte offset that always lies on
		a character boundary; every edit and move restarts the caret so that it shows at once. Its
		owner applies typed keys and text only while it is active. Main thread.
	*/
	class MenuTextInput
	{
	public:
		/** The longest text by default, in bytes. */
		static constexpr std::uint32_t DefaultMaxLength = 64;

		Haxel::Containers::String Text;
		/** Byte offset into Text. */
		std::uint32_t Cursor;
		/** Frames since the last edit or move; the caret blinks by it. */
		float CaretTime;
		/** Longest Text in bytes. */
		std::uint32_t MaxLength;
		bool IsActive;

		MenuTextInput();

		/** Replaces the text, puts the cursor at its end, restarts the caret and activates the field. */
		void SetText(Haxel::Containers::StringView text);
		/** Ends the edit. */
		void Deactivate();
		/**
			The editing keys: Backspace and Delete remove the character before or after the cursor,
			Left and Right move by one character, Home and End to either end. False for any other key.
		*/
		bool HandleKey(Vorn::KeySym key);
		/** Inserts `text` at the cursor unless the result would be longer than MaxLength; false then. */
		bool InsertText(Haxel::Containers::StringView text);
		/** Advances the caret's clock. */
		void Update(float timeMult);

	private:
		/** Restarts the caret after an edit or a move. */
		void Touch();
	};
}
