/*
 * Checks the screens' own runtime type cast and the way IScreenHandler::Create builds them. Each
 * screen answers a 64-bit id with a pointer if the id belongs to its class or one of its bases,
 * and with null otherwise; As and RuntimeCastShared give the same answer as typed pointers. The
 * remaining tests cover the base class defaults and the weak self-reference.
 */
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/UI/Cinematics.h>
#include <Zelk2/UI/LoadingHandler.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using Zelk2::IScreenHandler;

namespace
{
	// The ids are spelled out instead of being taken from the classes, so a class whose id changes
	// fails the test.
	constexpr std::uint64_t BaseId = 0x93983F75DC1CE2A2ull;
	constexpr std::uint64_t LevelId = 0x4384C30DD733BEA4ull;
	constexpr std::uint64_t MpLevelId = 0xC56D6FDD106CE67Dull;
	constexpr std::uint64_t MainMenuId = 0x11C552C07C8F38F1ull;
	constexpr std::uint64_t LoadingId = 0xFE2560F950DD2880ull;
	constexpr std::uint64_t CinematicsId = 0x74DA57713C637E41ull;

	TEST(IScreenHandlerTest, EachScreenAnswersItsOwnIdsAndItsBases)
	{
		struct Case
		{
			const char* name;
			std::shared_ptr<IScreenHandler> screen;
			bool base, level, mpLevel, mainMenu;
			// These two default to false, so the rows of the other screens leave them out.
			bool loading = false, cinematics = false;
		};
		const Case cases[] = {
			{"base", IScreenHandler::Create<IScreenHandler>(), true, false, false, false},
			{"level", IScreenHandler::Create<Zelk2::LevelHandler>(nullptr), true, true, false, false},
			{"multiplayer level", IScreenHandler::Create<Zelk2::Multiplayer::MpLevelHandler>(nullptr, nullptr), true, true, true, false},
			{"main menu", IScreenHandler::Create<Zelk2::UI::Menu::MainMenu>(nullptr, false), true, false, false, true},
			{"loading", IScreenHandler::Create<Zelk2::UI::LoadingHandler>(nullptr, false), true, false, false, false, true, false},
			{"cinematics", IScreenHandler::Create<Zelk2::UI::Cinematics>(nullptr, "ending", Zelk2::UI::Cinematics::Callback()), true, false, false, false,
				false, true},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			IScreenHandler* screen = c.screen.get();
			EXPECT_EQ(screen->RuntimeCast(BaseId) != nullptr, c.base);
			EXPECT_EQ(screen->RuntimeCast(LevelId) != nullptr, c.level);
			EXPECT_EQ(screen->RuntimeCast(MpLevelId) != nullptr, c.mpLevel);
			EXPECT_EQ(screen->RuntimeCast(MainMenuId) != nullptr, c.mainMenu);
			EXPECT_EQ(screen->RuntimeCast(LoadingId) != nullptr, c.loading);
			EXPECT_EQ(screen->RuntimeCast(CinematicsId) != nullptr, c.cinematics);
			// Unknown ids must give null. Zero belongs to no screen, and the next value is BaseId
			// plus one, which catches a comparison that ignores the lowest bit.
			EXPECT_EQ(screen->RuntimeCast(0), nullptr);
			EXPECT_EQ(screen->RuntimeCast(0x93983F75DC1CE2A3ull), nullptr);
		}
	}

	TEST(IScreenHandlerTest, TheCastGivesTheObjectAsItsClass)
	{
		std::shared_ptr<IScreenHandler> screen = IScreenHandler::Create<Zelk2::Multiplayer::MpLevelHandler>(nullptr, nullptr);
		auto* mpLevel = screen->As<Zelk2::Multiplayer::MpLevelHandler>();
		ASSERT_NE(mpLevel, nullptr);
		// Through a second base the address differs from the screen's: the cast must land on the class itself.
		EXPECT_EQ(static_cast<IScreenHandler*>(mpLevel), screen.get());
		EXPECT_EQ(static_cast<Zelk2::LevelHandler*>(mpLevel), screen->As<Zelk2::LevelHandler>());

		// The result shares the control block of `screen`, so two owners are counted below; the
		// raw `mpLevel` does not count.
		std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> shared = Zelk2::RuntimeCastShared<Zelk2::Multiplayer::MpLevelHandler>(screen);
		EXPECT_EQ(shared.get(), mpLevel);
		EXPECT_EQ(screen.use_count(), 2) << "the cast shares the screen's ownership";
		// A cast to an unrelated class gives an empty pointer, not a wrongly typed one.
		EXPECT_EQ(Zelk2::RuntimeCastShared<Zelk2::UI::Menu::MainMenu>(screen), nullptr);
	}

	// The plain base class can be created by itself, which lets its default answers and empty
	// hooks be tested without a derived screen.
	TEST(IScreenHandlerTest, AScreenThatOverridesNothingHasTheDefaults)
	{
		std::shared_ptr<IScreenHandler> screen = IScreenHandler::Create<IScreenHandler>();
		EXPECT_EQ(screen->GetViewSize(), Vorn::Vector2i(0, 0));
		EXPECT_EQ(screen->GetCursorMode(), 0);
		// Every hook can be called and does nothing.
		screen->OnBeginFrame();
		screen->OnEndFrame();
		screen->OnInitializeViewport(640, 480);
		screen->OnKeyPressed(Vorn::KeyboardEvent());
		screen->OnSuspend();
	}

	TEST(IScreenHandlerTest, CreateAttachesTheWeakSelfReference)
	{
		std::shared_ptr<Zelk2::UI::Menu::MainMenu> menu = IScreenHandler::Create<Zelk2::UI::Menu::MainMenu>(nullptr, true);
		// weak_from_this gives a usable reference only if a shared_ptr took ownership in a way
		// that attached it, which is what Create has to ensure.
		std::weak_ptr<IScreenHandler> self = menu->weak_from_this();
		EXPECT_EQ(self.lock().get(), static_cast<IScreenHandler*>(menu.get()));
		// The temporary owner made by lock() is gone by now, so `menu` is the only one left, and
		// resetting it destroys the screen.
		EXPECT_EQ(self.use_count(), 1) << "the self-reference keeps nothing alive";
		menu.reset();
		EXPECT_TRUE(self.expired());
	}
}
