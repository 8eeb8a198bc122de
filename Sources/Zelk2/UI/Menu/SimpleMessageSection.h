#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/MenuSection.h"

namespace Zelk2::UI::Menu
{
	/** A section that shows one text until it is dismissed. */
	class SimpleMessageSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x7A1C3E5F2B4D6F08ull, MenuSection)

		/** `fade` 0 fades the text in, 1 shows it at once. */
		SimpleMessageSection(Haxel::Containers::StringView text, float fade);

		/** Puts a section with its own copy of `text` on top of `container`. */
		static void Show(IMenuContainer* container, Haxel::Containers::StringView text, bool fadeIn);

		Haxel::Containers::StringView GetText() const noexcept { return _text; }
		float GetFade() const noexcept { return _fade; }

	private:
		Haxel::Containers::String _text;
		float _fade;
	};
}
