#pragma once

// What the tests of the main menu and its sections share: a root controller that records what the
// menu asks of it, a content folder holding the shipped menu content (headless, so that no device is
// needed), a calendar seam, and a main menu driven frame by frame with keys.

#include "../../ContentTestSupport.h"

#include <Shared/Base/DateTime.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace MenuScreenTesting
{
	/** A root controller whose state the test sets and which records the menu's requests. */
	class FakeRoot final : public Zelk2::IRootController
	{
	public:
		void InvokeAsync(Haxel::Containers::Function<void()>&&) override {}
		void InvokeAsyncWithOwner(std::weak_ptr<void>&&, Haxel::Containers::Function<void()>&&) override {}
		void GoToMainMenu(bool) override {}
		void ChangeLevel(Zelk2::LevelInitialization&& levelInit) override
		{
			levels.push_back(std::move(levelInit));
		}
		bool HasResumableState() override
		{
			return resumable;
		}
		void ResumeSavedState() override
		{
			resumes++;
		}
		bool SaveCurrentStateIfAny() override
		{
			return false;
		}
		void RefreshCursorMode() override {}
		void ConnectToServer(Haxel::Containers::StringView, std::uint16_t, Haxel::Containers::StringView) override {}
		bool CreateServer(Zelk2::Multiplayer::ServerInitialization&&) override
		{
			return false;
		}
		std::uint32_t GetStateFlags() const override
		{
			return flags;
		}
		Haxel::Containers::StringView GetNewestVersion() const override
		{
			return Haxel::Containers::StringView(newestVersion.data(), newestVersion.size());
		}
		float GetConversionProgress() const override
		{
			return -1.0f;
		}
		/** Counts the conversions asked for; while `holdRefresh` is set the conversion waits for it to clear. */
		void RefreshCacheLevels(bool, Zelk2::Compatibility::ConversionProgress) override
		{
			refreshes++;
			while (holdRefresh.load()) {
				std::this_thread::yield();
			}
		}

		std::uint32_t flags = Zelk2::RootControllerFlags::Initialized | Zelk2::RootControllerFlags::IsVerified | Zelk2::RootControllerFlags::IsPlayable;
		std::string newestVersion;
		bool resumable = false;
		std::int32_t resumes = 0;
		std::vector<Zelk2::LevelInitialization> levels;
		std::atomic<std::int32_t> refreshes{0};
		std::atomic<bool> holdRefresh{false};
	};

	/** The main menu, with the sounds it plays recorded as "<name> <gain>" instead of played. */
	class RecordingMainMenu final : public Zelk2::UI::Menu::MainMenu
	{
	public:
		using MainMenu::MainMenu;

		void PlaySfx(Haxel::Containers::StringView identifier, float gain) override
		{
			sounds.push_back(std::string(identifier.data(), identifier.size()) + " " + std::to_string(gain).substr(0, 3));
		}

		std::vector<std::string> sounds;
	};

	/** What the calendar seam answers. */
	inline std::int64_t& fixedNow()
	{
		static std::int64_t now = 0;
		return now;
	}

	/**
		The shipped menu content in a content folder of its own, the resolver headless (no fonts,
		music, palette or textures), the default bindings, and the preferences the menus read at
		their defaults; everything is restored afterwards.
	*/
	class MenuScreenTest : public ::testing::Test
	{
	protected:
		MenuScreenTest()
			: _firstRun(Zelk2::PreferencesCache::FirstRun), _reforgedMenu(Zelk2::PreferencesCache::EnableReforgedMainMenu),
				_discord(Zelk2::PreferencesCache::EnableDiscordIntegration), _unlock(Zelk2::PreferencesCache::AllowCheatsUnlock)
		{
			Zelk2::PreferencesCache::FirstRun = false;
			Zelk2::PreferencesCache::EnableReforgedMainMenu = false;
			Zelk2::PreferencesCache::EnableDiscordIntegration = false;
			Zelk2::PreferencesCache::AllowCheatsUnlock = false;
			Zelk2::UI::ControlScheme::Reset();
			const std::filesystem::path shipped = ZELK2_CONTENT_DIR;
			for (const char* file : {"Metadata/UI/MainMenu.res", "Animations/UI/menu_snowflake.aura", "Animations/UI/menu_glow.aura"}) {
				content.WriteContent(file, Testing::ReadFile((shipped / file).string()));
			}
			Zelk2::ContentResolver::Get().SetHeadless(true);
			// July 2024: no season.
			setDate(1721044800000);
		}

		~MenuScreenTest() override
		{
			menu.reset();
			Haxel::DateTime::SetNowSource(nullptr);
			Zelk2::PreferencesCache::FirstRun = _firstRun;
			Zelk2::PreferencesCache::EnableReforgedMainMenu = _reforgedMenu;
			Zelk2::PreferencesCache::EnableDiscordIntegration = _discord;
			Zelk2::PreferencesCache::AllowCheatsUnlock = _unlock;
		}

		static void setDate(std::int64_t unixMilliseconds)
		{
			fixedNow() = unixMilliseconds;
			Haxel::DateTime::SetNowSource([] { return fixedNow(); });
		}

		RecordingMainMenu& open(bool afterIntro = false)
		{
			menu = Zelk2::IScreenHandler::Create<RecordingMainMenu>(&root, afterIntro);
			return *menu;
		}

		void frames(std::int32_t count = 1)
		{
			for (std::int32_t i = 0; i < count; i++) {
				menu->OnBeginFrame();
			}
		}

		void press(Vorn::KeySym key)
		{
			Vorn::KeyboardEvent event;
			event.sym = key;
			menu->OnKeyPressed(event);
		}

		void release(Vorn::KeySym key)
		{
			Vorn::KeyboardEvent event;
			event.sym = key;
			menu->OnKeyReleased(event);
		}

		/** Presses `key` for one frame and lets it go for the next. */
		void tap(Vorn::KeySym key)
		{
			press(key);
			frames();
			release(key);
			frames();
		}

		template<class T>
		T* top()
		{
			Zelk2::UI::Menu::MenuSection* section = menu->GetCurrentSection();
			return (section != nullptr ? section->As<T>() : nullptr);
		}

		ContentTesting::ContentFolder content;
		FakeRoot root;
		std::shared_ptr<RecordingMainMenu> menu;

	private:
		bool _firstRun;
		bool _reforgedMenu;
		bool _discord;
		bool _unlock;
	};
}
