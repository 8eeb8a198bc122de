/*
 * Fills the gameplay page of the options menu and opens the source folder on request. OnShow
 * builds the list once; its items write straight into PreferencesCache and raise _isDirty, which
 * the destructor turns into a single save. BrowseSourceDirectory is static and works without a
 * section, through an opener that is shared by the whole program.
 */
#include "Zelk2/UI/Menu/Options/GameplayOptionsSection.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Menu/Options/EnhancementsSection.h"
#include "Zelk2/UI/Menu/Core/InGameMenu.h"
#include "Zelk2/UI/Menu/Options/LanguageSelectSection.h"
#include "Zelk2/UI/Menu/Options/RefreshCacheSection.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr const char* EpisodeEndTexts[] = {"Always", "No Cheats Only", "Higher Score Only"};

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
			// Several changes in one visit cost one write of the file, here.
			_isDirty = false;
			PreferencesCache::Save();
		}
	}

	void GameplayOptionsSection::BrowseSourceDirectory()
	{
		const StringView path = ContentResolver::Get().GetSourcePath();
		String full = FileSystem::GetAbsolutePath(path);
		if (full.empty()) {
			// An empty result means no absolute path could be made, so the path is used as
			// configured.
			full = path;
		}
		if (!FileSystem::CreateDirectories(full)) {
			// A failure is only logged and opening is still tried, as the folder may exist all the
			// same.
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
		// The cast succeeds only when the container is the pause menu; any other container counts
		// as outside a level.
		const bool inGame = (root->As<InGameMenu>() != nullptr);
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_title = i18n.GetTranslation("Gameplay");
		_list = std::make_unique<ScrollableMenuList>();

		// What a running level has already taken cannot change from its pause menu.
		const MenuChoiceStyle fixedInGame{.Disabled = inGame};
		AddSectionLink<EnhancementsSection>(i18n.GetTranslation("Enhancements"));
		AddSectionLink<LanguageSelectSection>(i18n.GetTranslation("Language"));
		AddToggle(i18n.GetTranslation("Continuous Jump"), PreferencesCache::EnableContinuousJump, _isDirty);
		AddToggle(i18n.GetTranslation("Switch To New Weapon"), PreferencesCache::SwitchToNewWeapon, _isDirty);
		AddToggle(i18n.GetTranslation("Show Minimap"), PreferencesCache::ShowMinimap, _isDirty);
		AddChoice(
			i18n.GetTranslation("Allow Cheats"), [] { return Vorn::I18n::Get().GetTranslation(PreferencesCache::AllowCheats ? "Yes" : "No"); },
			[this](std::int32_t) {
				// The direction is ignored because with two values a step either way is the same
				// flip.
				PreferencesCache::AllowCheats = !PreferencesCache::AllowCheats;
				_isDirty = true;
			},
			fixedInGame);
		AddValueChoice(
			i18n.GetTranslation("Overwrite Episode Completion"), PreferencesCache::OverwriteEpisodeEnd, EpisodeEndTexts, _isDirty, nullptr, fixedInGame);
		AddToggle(i18n.GetTranslation("Razer Chroma\xe2\x84\xa2"), PreferencesCache::EnableRgbLights, _isDirty);
		AddLink(i18n.GetTranslation("Browse \"Source\" Directory"), [] { BrowseSourceDirectory(); });
		// The refresh is offered only outside a level and when the content is not prebaked.
		if (!inGame && !ContentResolver::Get().IsPrebaked()) {
			AddSectionLink<RefreshCacheSection>(i18n.GetTranslation("Refresh Cache"));
		}
		_list->SetSelectedIndex(0, false);
	}
}
