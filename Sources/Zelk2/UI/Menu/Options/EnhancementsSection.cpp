/*
 * Shows the enhancement toggles under a header that slides open. OnShow() builds the list once and
 * locks entries according to where the menu was opened; OnUpdate() advances the header animation,
 * which OnDraw() turns into the panel's top edge and the hint's opacity. Changed preferences are
 * saved once, when the section is destroyed.
 */
#include "Zelk2/UI/Menu/Options/EnhancementsSection.h"

#include "Vorn/Base/I18n.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Menu/Core/InGameMenu.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

#include <algorithm>

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The value texts are long: the arrows stand further out. */
		constexpr float ChoiceArrowSpread = 40.0f;
		constexpr const char* WeaponWheelTexts[] = {"Disabled", "Enabled", "Enabled With Ammo Count"};
	}

	EnhancementsSection::EnhancementsSection() : _headerAnimation(0.0f), _isDirty(false) {}

	EnhancementsSection::~EnhancementsSection()
	{
		if (_isDirty) {
			_isDirty = false;
			PreferencesCache::Save();
		}
	}

	Vorn::Recti EnhancementsSection::GetClipRectangle(const Vorn::Recti& contentBounds)
	{
		// Starts 58 below the top and ends 41 above the bottom: a height of 300 leaves 201, from
		// 58 to 259. This follows the panel in OnDraw(), whose top rests at 59 once the header is
		// open.
		return Vorn::Recti(contentBounds.X, contentBounds.Y + 58, contentBounds.W, contentBounds.H - 99);
	}

	void EnhancementsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		// The entries and their locks are settled on the first show and kept afterwards.
		if (_list != nullptr) {
			return;
		}
		// Null when the container is not the pause menu; both locks below are then off.
		const InGameMenu* inGameMenu = root->As<InGameMenu>();
		const bool inGame = (inGameMenu != nullptr);
		// Ledge climbing cannot change under the peers of an online game; split screen is local.
		const bool onlineGame = (inGameMenu != nullptr && inGameMenu->GetLevelHandler() != nullptr && !inGameMenu->GetLevelHandler()->IsLocalSession());

		Vorn::I18n& i18n = Vorn::I18n::Get();
		_list = std::make_unique<ScrollableMenuList>();
		constexpr MenuChoiceStyle style{.ArrowSpread = ChoiceArrowSpread};
		// Locked in every paused level, local or online, unlike Ledge Climbing, which is locked
		// only online.
		AddToggle(i18n.GetTranslation("Reforged Gameplay"), PreferencesCache::EnableReforgedGameplay, _isDirty, nullptr,
			{.ArrowSpread = ChoiceArrowSpread, .Disabled = inGame});
		AddToggle(i18n.GetTranslation("Reforged Camera"), PreferencesCache::EnableReforgedCamera, _isDirty, nullptr, style);
		AddToggle(i18n.GetTranslation("Reforged HUD"), PreferencesCache::EnableReforgedHUD, _isDirty, nullptr, style);
		// The main menu restarts its music for the new look.
		AddToggle(i18n.GetTranslation("Reforged Main Menu"), PreferencesCache::EnableReforgedMainMenu, _isDirty,
			[this] { _root->ApplyPreferencesChanged(ChangedPreferencesType::MainMenu); }, style);
		AddToggle(i18n.GetTranslation("Ledge Climbing"), PreferencesCache::EnableLedgeClimbing, _isDirty, nullptr,
			{.ArrowSpread = ChoiceArrowSpread, .Disabled = onlineGame});
		AddValueChoice(i18n.GetTranslation("Weapon Wheel"), PreferencesCache::WeaponWheel, WeaponWheelTexts, _isDirty, nullptr, style);
		AddToggle(i18n.GetTranslation("Show All Weapon Wheel Slots"), PreferencesCache::ShowAllWeaponWheelSlots, _isDirty, nullptr, style);
		_list->SetSelectedIndex(0, false);
	}

	void EnhancementsSection::OnUpdate(float timeMult)
	{
		if (_headerAnimation < 1.0f) {
			// Reaches 1 after eight updates at a timeMult of 1 and is capped there. OnShow() does
			// not reset it, so the header does not slide again on a return to this section.
			_headerAnimation = std::min(_headerAnimation + 0.14f * timeMult, 1.0f);
		}
		ScrollableMenuSection::OnUpdate(timeMult);
	}

	void EnhancementsSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + 0.5f * float(bounds.W);
		const float top0 = float(bounds.Y + 31);
		const float bottom = float(bounds.Y + bounds.H - 42);
		const float a = _headerAnimation;
		// A cubic ease-out: fast at first, then settling. At a = 0.5 the factor is 1 - 0.125 =
		// 0.875, so the panel has already moved 24.5 of its 28.
		const float top = top0 + (1.0f - (1.0f - a) * (1.0f - a) * (1.0f - a)) * 28.0f;
		DrawMenuPanel(_root, centerX, top, bottom);

		Vorn::I18n& i18n = Vorn::I18n::Get();
		std::int32_t charOffset = 0;
		// Placed from top0, so the title stays still while the panel moves.
		_root->DrawStringShadow(i18n.GetTranslation("Enhancements"), charOffset, centerX, top0 - 21.0f, 700, Alignment::Center,
			Vorn::Colorf(0.46f, 0.46f, 0.46f, 0.5f), 0.9f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
		// Placed from the moving top, so the hint slides down with the panel, from 12 to 40 below
		// the bounds' top, while its opacity rises from 0.2 to 0.5.
		_root->DrawStringShadow(i18n.GetTranslation("You can enable enhancements that were added to this remake."), charOffset, centerX, top - 19.0f, 698,
			Alignment::Center, Vorn::Colorf(0.46f, 0.46f, 0.46f, std::clamp(0.3f * a + 0.2f, 0.0f, 1.0f)), 0.76f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
	}
}
