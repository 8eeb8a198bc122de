/*
 * Builds the controls page as a list of links, toggles and choices that work directly on the
 * preferences. Edits only mark the section dirty, and the destructor does the single write to
 * disk, so stepping through several values does not save each one.
 */
#include "Zelk2/UI/Menu/Options/ControlsOptionsSection.h"

#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/ControlScheme.h"
#include "Zelk2/UI/Menu/Options/InputDiagnosticsSection.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Options/RemapControlsSection.h"
#include "Zelk2/UI/Menu/Options/TouchControlsSection.h"

using Haxel::Containers::StringView;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The heights of the links to the remapping pages and of the other links. */
		constexpr float RemapLinkHeight = 32.0f;
		constexpr float LinkHeight = 45.0f;

		/** The label styles as they stand, in the order of their values. */
		constexpr const char* LabelStyleNames[] = {
			"Xbox", "PlayStation\xe2\x84\xa2", "PlayStation\xe2\x84\xa2 (Legacy)", "Steam Deck", "Switch", "Nintendo 64",
		};
		constexpr const char* RumbleTexts[] = {"Disabled", "Weak", "Strong"};
	}

	ControlsOptionsSection::ControlsOptionsSection() : _isDirty(false) {}

	ControlsOptionsSection::~ControlsOptionsSection()
	{
		if (_isDirty) {
			_isDirty = false;
			PreferencesCache::Save();
		}
	}

	void ControlsOptionsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		// A list that already exists is kept, so a return from a subsection adds no second set of
		// entries.
		if (_list != nullptr) {
			return;
		}
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_title = i18n.GetTranslation("Controls");
		_list = std::make_unique<ScrollableMenuList>();

		for (std::int32_t player = 0; player < ControlScheme::MaxSupportedPlayers; player++) {
			AddLink(FormatTranslated("Remap Controls for Player {}", player + 1),
				[this, player] { _root->SwitchToSection(std::make_unique<RemapControlsSection>(player)); }, RemapLinkHeight);
		}
		AddSectionLink<TouchControlsSection>(i18n.GetTranslation("Touch Controls"), LinkHeight);
		AddToggle(i18n.GetTranslation("Toggle Run"), PreferencesCache::ToggleRunAction, _isDirty);
		AddChoice(i18n.GetTranslation("Gamepad Button Labels"), [] {
			const std::uint8_t value = PreferencesCache::GamepadButtonLabels;
			// A stored value past the last name shows the first one instead of reading beyond the
			// array.
			return StringView(LabelStyleNames[value < std::size(LabelStyleNames) ? value : 0]);
		}, [this](std::int32_t direction) {
			// Adding 6 keeps the sum from going negative when stepping back: 0 with -1 gives 5,
			// and 5 with +1 gives 0. The 6 must match the number of entries in LabelStyleNames.
			PreferencesCache::GamepadButtonLabels = std::uint8_t((std::int32_t(PreferencesCache::GamepadButtonLabels) + direction + 6) % 6);
			_isDirty = true;
		});
		AddValueChoice(i18n.GetTranslation("Gamepad Rumble"), PreferencesCache::GamepadRumble, RumbleTexts, _isDirty);
		AddToggle(i18n.GetTranslation("Extended PlayStation\xe2\x84\xa2 Support"), PreferencesCache::PlayStationExtendedSupport, _isDirty,
			[] { (void)Vorn::GetApplication().SetPlayStationRumbleSupport(PreferencesCache::PlayStationExtendedSupport); });
		AddSectionLink<InputDiagnosticsSection>(i18n.GetTranslation("Input Diagnostics"), LinkHeight);
		AddLink(i18n.GetTranslation("Reset To Default"), [this] {
			ControlScheme::Reset();
			// The reset changes the bindings outside the list helpers, so the flag is set by hand
			// to have them saved.
			_isDirty = true;
		}, LinkHeight);
		_list->SetSelectedIndex(0, false);
	}
}
