/*
 * Sets the page's translated title once the base class has taken the container; no cache is
 * touched here.
 */
#include "Zelk2/UI/Menu/RefreshCacheSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	RefreshCacheSection::RefreshCacheSection() = default;

	RefreshCacheSection::~RefreshCacheSection() = default;

	void RefreshCacheSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		_title = Vorn::I18n::Get().GetTranslation("Refresh Cache");
	}
}
