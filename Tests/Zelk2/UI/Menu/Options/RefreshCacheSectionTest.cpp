// The cache refresh: in the main menu it converts and prunes on its worker and leaves by itself,
// nothing leaves it earlier, and in another menu it only prunes.

#include "Zelk2/UI/Menu/MainMenuTestSupport.h"
#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/Options/RefreshCacheSection.h>

#include <gtest/gtest.h>

using MenuScreenTesting::MenuScreenTest;
using Zelk2::UI::Menu::RefreshCacheSection;

namespace
{
	// Polls until the worker is done, or gives up after 20 seconds so that a stuck worker fails
	// the test instead of hanging it. Run no menu frames while waiting: a finished section leaves
	// in a frame, and the pointer would then be dead.
	bool waitUntilDone(RefreshCacheSection* section)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!section->IsDone()) {
			if (std::chrono::steady_clock::now() > deadline) {
				return false;
			}
			std::this_thread::yield();
		}
		return true;
	}

	Vorn::TouchEvent touchDown(float x, float y)
	{
		Vorn::TouchEvent touch;
		touch.type = Vorn::TouchEventType::Down;
		touch.count = 1;
		touch.actionIndex = 0;
		touch.pointers[0] = {0, x, y, 1.0f};
		return touch;
	}
}

TEST_F(MenuScreenTest, TheRefreshConvertsPrunesAndLeavesOnlyWhenItsWorkerIsDone)
{
	Testing::LogCapture log;
	open();
	frames();
	// Has to be set before the switch, which starts the worker; otherwise the conversion could be
	// over before the input below arrives.
	root.holdRefresh = true;
	auto owned = std::make_unique<RefreshCacheSection>();
	RefreshCacheSection* section = owned.get();
	menu->SwitchToSection(std::move(owned));
	// The count rises once the worker is inside the conversion, so the input that follows surely
	// meets a running worker.
	while (root.refreshes.load() == 0) {
		std::this_thread::yield();
	}

	// Back and touches while the worker runs leave nothing.
	tap(Vorn::KeySym::ESCAPE);
	menu->OnTouchEvent(touchDown(0.5f, 0.02f));
	frames(3);
	EXPECT_EQ(top<RefreshCacheSection>(), section);
	EXPECT_FALSE(section->IsDone());

	// Cleared before the worker is released, so that the one sound expected below can only come
	// from the section leaving by itself.
	menu->sounds.clear();
	root.holdRefresh = false;
	ASSERT_TRUE(waitUntilDone(section));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Pruning binary shader cache (removed 0 directories)..."));
	// The section leaves in a frame of the menu, not from the worker, so section must not be used
	// after this.
	frames();
	EXPECT_EQ(top<RefreshCacheSection>(), nullptr);
	EXPECT_NE(top<Zelk2::UI::Menu::BeginSection>(), nullptr);
	EXPECT_EQ(menu->sounds, std::vector<std::string>{"MenuSelect 0.5"});
	EXPECT_EQ(root.refreshes.load(), 1);
}

TEST(RefreshCacheSectionTest, OutsideTheMainMenuItOnlyPrunes)
{
	Testing::LogCapture log;
	MenuTesting::TestContainer container;
	auto owned = std::make_unique<RefreshCacheSection>();
	RefreshCacheSection* section = owned.get();
	container.SwitchToSection(std::move(owned));
	ASSERT_TRUE(waitUntilDone(section));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Pruning binary shader cache (removed 0 directories)..."));
	container.frame();
	// The refresh was the only section, so nothing is left beneath it.
	EXPECT_EQ(container.GetCurrentSection(), nullptr);
	ASSERT_EQ(container.sounds.size(), 1u);
	EXPECT_EQ(container.sounds[0].gain, 0.5f);
}

TEST_F(MenuScreenTest, AWorkerThatCannotStartIsLoggedAndTheSectionLeaves)
{
	Testing::LogCapture log;
	open();
	frames();
	// Reports a failed start without ever calling the function it is given, so no thread runs.
	RefreshCacheSection::SetWorkerStarter([](Vorn::Thread&, Vorn::Thread::ThreadFuncDelegate, void*) { return false; });
	auto owned = std::make_unique<RefreshCacheSection>();
	RefreshCacheSection* section = owned.get();
	menu->SwitchToSection(std::move(owned));
	// The starter is static and would also stop the workers of later tests. It can go at once
	// because the switch has already tried to start the worker.
	RefreshCacheSection::SetWorkerStarter(nullptr);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Cannot start the cache refresh"));
	// Done has to be set even though no worker ran, since the section leaves only when it is done.
	EXPECT_TRUE(section->IsDone());
	frames();
	EXPECT_EQ(top<RefreshCacheSection>(), nullptr) << "no way out would be left otherwise";
	EXPECT_NE(top<Zelk2::UI::Menu::BeginSection>(), nullptr);
	EXPECT_EQ(root.refreshes.load(), 0) << "nothing converted";
}
