#include "Zelk2/UI/Menu/Options/GameplayOptionsSection.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Menu/Options/EnhancementsSection.h"
#include "Zelk2/UI/Menu/Core/InGameMenu.h"
#include "Zelk2/UI/Menu/Options/LanguageSelectSection.h"
#include "Zelk2/UI/Menu/Core/MenuItems.h"
#include "Zelk2/UI/Menu/Options/RefreshCacheSection.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr float LinkHeight = 40.0f;
		constexpr float ChoiceHeight = 52.0f;

		GameplayOptionsSection::DirectoryOpener directoryOpener = nullptr;
	}

	void GameplayOptionsSection::SetDirectoryOpener(DirectoryOpener opener) noexcept
	{
		directoryOpener = opener;
	}

	GameplayOptionsSection::GameplayOptionsSection() : _isDirty(false) {}

	GameplayOptionsSection::~GameplayOptionsSection()
	{
		if (_isDirty) {
			_isDirty = false;
			PreferencesCache::Save();
		}
	}

	void GameplayOptionsSection::BrowseSourceDirectory()
	{
		const StringView path = ContentResolver::Get().GetSourcePath();
		String full = FileSystem::GetAbsolutePath(path);
		if (full.empty()) {
			full = path;
		}
		if (!FileSystem::CreateDirectories(full)) {
			LOGW("Cannot create directory \"{}\"", full);
		}
		const bool opened = (directoryOpener != nullptr ? directoryOpener(full) : FileSystem::OpenDirectoryInFileManager(full));
		if (!opened) {
			LOGW("Cannot open directory \"{}\" in the file manager", full);
		}
	}

	void GameplayOptionsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		if (_list != nullptr) {
			return;
		}
		const bool inGame = (root->As<InGameMenu>() != nullptr);
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_title = i18n.GetTranslation("Gameplay");
		_list = std::make_unique<ScrollableMenuList>();

		auto link = [this, &i18n](const char* caption, Haxel::Containers::Function<void()>&& action) {
			_list->Items.push_back(std::make_unique<MenuLinkItem>(i18n.GetTranslation(caption), std::move(action), LinkHeight));
		};
		auto choice = [this, &i18n](const char* caption, Haxel::Containers::Function<StringView()>&& value,
						  Haxel::Containers::Function<void(std::int32_t)>&& change, bool disabled) {
			auto item = std::make_unique<MenuChoiceItem>(i18n.GetTranslation(caption), std::move(value), std::move(change), ChoiceHeight);
			item->ArrowSpread = 0.0f;
			item->Disabled = disabled;
			_list->Items.push_back(std::move(item));
		};
		auto toggle = [this, &choice](const char* caption, bool& preference, bool disabled = false) {
			choice(
				caption, [&preference] { return Vorn::I18n::Get().GetTranslation(preference ? "Enabled" : "Disabled"); },
				[this, &preference](std::int32_t) {
					preference = !preference;
					_isDirty = true;
				},
				disabled);
		};

		link("Enhancements", [this] { _root->SwitchToSection(std::make_unique<EnhancementsSection>()); });
		link("Language", [this] { _root->SwitchToSection(std::make_unique<LanguageSelectSection>()); });
		toggle("Continuous Jump", PreferencesCache::EnableContinuousJump);
		toggle("Switch To New Weapon", PreferencesCache::SwitchToNewWeapon);
		toggle("Show Minimap", PreferencesCache::ShowMinimap);
		choice(
			"Allow Cheats", [] { return Vorn::I18n::Get().GetTranslation(PreferencesCache::AllowCheats ? "Yes" : "No"); },
			[this](std::int32_t) {
				PreferencesCache::AllowCheats = !PreferencesCache::AllowCheats;
				_isDirty = true;
			},
			inGame);
		choice(
			"Overwrite Episode Completion",
			[] {
				switch (PreferencesCache::OverwriteEpisodeEnd) {
					case 1: return Vorn::I18n::Get().GetTranslation("No Cheats Only");
					case 2: return Vorn::I18n::Get().GetTranslation("Higher Score Only");
					default: return Vorn::I18n::Get().GetTranslation("Always");
				}
			},
			[this](std::int32_t direction) {
				PreferencesCache::OverwriteEpisodeEnd = std::uint8_t((std::int32_t(PreferencesCache::OverwriteEpisodeEnd) + direction + 3) % 3);
				_isDirty = true;
			},
			inGame);
		toggle("Razer Chroma\xe2\x84\xa2", PreferencesCache::EnableRgbLights);
		link("Browse \"Source\" Directory", [] { BrowseSourceDirectory(); });
		if (!inGame && !ContentResolver::Get().IsPrebaked()) {
			link("Refresh Cache", [this] { _root->SwitchToSection(std::make_unique<RefreshCacheSection>()); });
		}
		_list->SetSelectedIndex(0, false);
	}
}
