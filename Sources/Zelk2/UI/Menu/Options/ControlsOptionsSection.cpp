#include "Zelk2/UI/Menu/Options/ControlsOptionsSection.h"

#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/ControlScheme.h"
#include "Zelk2/UI/Menu/Options/InputDiagnosticsSection.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Core/MenuItems.h"
#include "Zelk2/UI/Menu/Options/RemapControlsSection.h"
#include "Zelk2/UI/Menu/Options/TouchControlsSection.h"

using Haxel::Containers::StringView;

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr float ChoiceHeight = 52.0f;

		/** The label styles as they stand, in the order of their values. */
		constexpr const char* LabelStyleNames[] = {
			"Xbox", "PlayStation\xe2\x84\xa2", "PlayStation\xe2\x84\xa2 (Legacy)", "Steam Deck", "Switch", "Nintendo 64",
		};

		StringView enabledText(bool value)
		{
			return Vorn::I18n::Get().GetTranslation(value ? "Enabled" : "Disabled");
		}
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
		if (_list != nullptr) {
			return;
		}
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_title = i18n.GetTranslation("Controls");
		_list = std::make_unique<ScrollableMenuList>();

		auto link = [this](StringView caption, float height, Haxel::Containers::Function<void()>&& action) {
			_list->Items.push_back(std::make_unique<MenuLinkItem>(caption, std::move(action), height));
		};
		auto choice = [this, &i18n](const char* caption, Haxel::Containers::Function<StringView()>&& value, Haxel::Containers::Function<void(std::int32_t)>&& change) {
			_list->Items.push_back(std::make_unique<MenuChoiceItem>(i18n.GetTranslation(caption), std::move(value), std::move(change), ChoiceHeight));
		};

		for (std::int32_t player = 0; player < ControlScheme::MaxSupportedPlayers; player++) {
			link(FormatTranslated("Remap Controls for Player {}", player + 1), 32.0f,
				[this, player] { _root->SwitchToSection(std::make_unique<RemapControlsSection>(player)); });
		}
		link(i18n.GetTranslation("Touch Controls"), 45.0f, [this] { _root->SwitchToSection(std::make_unique<TouchControlsSection>()); });
		choice("Toggle Run", [] { return enabledText(PreferencesCache::ToggleRunAction); }, [this](std::int32_t) {
			PreferencesCache::ToggleRunAction = !PreferencesCache::ToggleRunAction;
			_isDirty = true;
		});
		choice("Gamepad Button Labels", [] {
			const std::uint8_t value = PreferencesCache::GamepadButtonLabels;
			return StringView(LabelStyleNames[value < std::size(LabelStyleNames) ? value : 0]);
		}, [this](std::int32_t direction) {
			PreferencesCache::GamepadButtonLabels = std::uint8_t((std::int32_t(PreferencesCache::GamepadButtonLabels) + direction + 6) % 6);
			_isDirty = true;
		});
		choice("Gamepad Rumble", [] {
			switch (PreferencesCache::GamepadRumble) {
				case 1: return Vorn::I18n::Get().GetTranslation("Weak");
				case 2: return Vorn::I18n::Get().GetTranslation("Strong");
				default: return Vorn::I18n::Get().GetTranslation("Disabled");
			}
		}, [this](std::int32_t direction) {
			PreferencesCache::GamepadRumble = std::uint8_t((std::int32_t(PreferencesCache::GamepadRumble) + direction + 3) % 3);
			_isDirty = true;
		});
		choice("Extended PlayStation\xe2\x84\xa2 Support", [] { return enabledText(PreferencesCache::PlayStationExtendedSupport); }, [this](std::int32_t) {
			PreferencesCache::PlayStationExtendedSupport = !PreferencesCache::PlayStationExtendedSupport;
			(void)Vorn::GetApplication().SetPlayStationRumbleSupport(PreferencesCache::PlayStationExtendedSupport);
			_isDirty = true;
		});
		link(i18n.GetTranslation("Input Diagnostics"), 45.0f, [this] { _root->SwitchToSection(std::make_unique<InputDiagnosticsSection>()); });
		link(i18n.GetTranslation("Reset To Default"), 45.0f, [this] {
			ControlScheme::Reset();
			_isDirty = true;
		});
		_list->SetSelectedIndex(0, false);
	}
}
