/*
 * Builds the options list and answers layout changes. The first show creates five links at the row
 * height that fits the current view and stores pointers to them, and a later layout change
 * rewrites the height through those pointers. They stay valid because the list owns the links and
 * is built once.
 */
#include "Zelk2/UI/Menu/Options/OptionsSection.h"

#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Menu/Options/ControlsOptionsSection.h"
#include "Zelk2/UI/Menu/Options/GameplayOptionsSection.h"
#include "Zelk2/UI/Menu/Options/GraphicsOptionsSection.h"
#include "Zelk2/UI/Menu/Core/MenuItems.h"
#include "Zelk2/UI/Menu/Options/SoundsSection.h"
#include "Zelk2/UI/Menu/Options/UserProfileSection.h"

using Haxel::Containers::String;

namespace Zelk2::UI::Menu
{
	OptionsSection::OptionsSection() = default;

	OptionsSection::~OptionsSection() = default;

	float OptionsSection::RowHeight(std::int32_t viewHeight) noexcept
	{
		// A view 336 high gives t = 0.5 and rows of 36; below 272 or above 400 the result is
		// clamped to 32 or 40.
		const float t = (float(viewHeight) - 272.0f) / 128.0f;
		if (t < 0.0f) {
			return 32.0f;
		}
		if (t > 1.0f) {
			return 40.0f;
		}
		return 32.0f + 8.0f * t;
	}

	String OptionsSection::SeedPlayerName(Haxel::Containers::StringView playerName, Haxel::Containers::StringView userName)
	{
		if (!playerName.empty()) {
			return String(playerName);
		}
		if (!userName.empty()) {
			return String(userName);
		}
		return String("Unknown");
	}

	void OptionsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		if (_list != nullptr) {
			return;
		}
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_title = i18n.GetTranslation("Options");
		_list = std::make_unique<ScrollableMenuList>();
		const float height = RowHeight(root->GetViewSize().Y);

		_items.push_back(&AddSectionLink<GameplayOptionsSection>(i18n.GetTranslation("Gameplay"), height));
		_items.push_back(&AddSectionLink<GraphicsOptionsSection>(i18n.GetTranslation("Graphics"), height));
		_items.push_back(&AddSectionLink<SoundsSection>(i18n.GetTranslation("Sounds"), height));
		_items.push_back(&AddSectionLink<ControlsOptionsSection>(i18n.GetTranslation("Controls"), height));
		// The preferences are read when the link is activated, not when the list is built, so the
		// profile section starts from the current values. The system's user name is asked for only
		// when the stored name is empty.
		_items.push_back(&AddLink(i18n.GetTranslation("User Profile"), [this] {
			// The fallbacks only seed the editor; the preference itself stays as it is.
			const String userName = (PreferencesCache::PlayerName.empty() ? Vorn::GetApplication().GetUserName() : String());
			_root->SwitchToSection(std::make_unique<UserProfileSection>(SeedPlayerName(PreferencesCache::PlayerName, userName), PreferencesCache::PlayerColors, PreferencesCache::ApplyCustomColors));
		}, height));
		_list->SetSelectedIndex(0, false);
	}

	void OptionsSection::OnLayoutChanged(IMenuContainer* root)
	{
		const float height = RowHeight(root->GetViewSize().Y);
		// Before the first show this loop has no links to visit.
		for (MenuLinkItem* item : _items) {
			item->Height = height;
		}
	}
}
