#include "Zelk2/UI/Menu/AboutSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	AboutSection::AboutSection() {}

	AboutSection::~AboutSection() = default;

	void AboutSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		_title = Vorn::I18n::Get().GetTranslation("About");
	}
}
