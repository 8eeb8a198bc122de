/*
 * Lets the base class handle the show, then sets the translated title; nothing else is added.
 */
#include "Zelk2/UI/Menu/Options/SoundsSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	SoundsSection::SoundsSection() = default;

	SoundsSection::~SoundsSection() = default;

	void SoundsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		_title = Vorn::I18n::Get().GetTranslation("Sounds");
	}
}
