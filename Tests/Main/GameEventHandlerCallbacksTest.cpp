/*
 * Drives the root controller without a main loop: the tests call OnBeginFrame and OnEndFrame by
 * hand and check what that sets off. Work posted from whatever thread waits in a queue that
 * OnBeginFrame empties on the main thread, after which the frame hook goes to the current screen.
 * Input events go straight to that screen, except for the keys that switch full screen.
 * RecordingScreen writes what it receives, its own destruction included, as lines into a Journal,
 * so comparing journals compares the order of calls.
 */
#include "ScreenTestSupport.h"

#include <Vorn/Input/HeadlessInputManager.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ScreenTesting::Journal;
using ScreenTesting::RecordingScreen;
using ScreenTesting::makeRootController;
using Zelk2::IScreenHandler;

namespace
{
	TEST(GameEventHandlerCallbacksTest, CallbacksRunOnceAtTheNextFrameInPostingOrder)
	{
		auto root = makeRootController();
		std::vector<int> order;
		// Posted before any frame: they wait for the first one.
		root->InvokeAsync([&]() { order.push_back(1); });
		root->InvokeAsync([&]() {
			order.push_back(2);
			// Posted while the queue runs: runs in this same pass, after what was there.
			root->InvokeAsync([&]() { order.push_back(4); });
		});
		// Posted ahead of the frame, so it stands before 4, which joins the queue only when the
		// second callback runs.
		root->InvokeAsync([&]() { order.push_back(3); });
		EXPECT_TRUE(order.empty()) << "posting runs nothing";

		root->OnBeginFrame();
		EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
		root->OnBeginFrame();
		EXPECT_EQ(order.size(), 4u) << "each callback runs once";
	}

	TEST(GameEventHandlerCallbacksTest, ACallbackWhoseOwnerIsGoneIsDroppedWithAWarning)
	{
		Journal journal;
		auto root = makeRootController();
		auto kept = std::make_shared<int>(1);
		auto gone = std::make_shared<int>(2);
		std::vector<std::string> ran;
		root->InvokeAsyncWithOwner(std::weak_ptr<void>(kept), [&]() { ran.push_back("kept"); });
		root->InvokeAsyncWithOwner(std::weak_ptr<void>(gone), [&]() { ran.push_back("gone"); });
		root->InvokeAsync([&]() { ran.push_back("no owner"); });
		// The queue holds a weak reference, so posting did not keep the owner alive. It dies
		// before the frame, so its state has to be looked at when the callback is due, not when it
		// is posted.
		gone.reset();

		Testing::LogCapture capture;
		root->OnBeginFrame();
		EXPECT_EQ(ran, (std::vector<std::string>{"kept", "no owner"}));
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Warning, "Deferred callback dropped due to dead reference"));
		// One warning, for "gone" alone: a callback posted without an owner must not be taken for
		// one whose owner has died.
		EXPECT_EQ(capture.count(Haxel::TraceLevel::Warning), 1u);
	}

	TEST(GameEventHandlerCallbacksTest, TheOwnerLivesUntilItsCallbackHasReturned)
	{
		auto root = makeRootController();
		auto owner = std::make_shared<int>(7);
		std::weak_ptr<int> watch = owner;
		bool aliveAfterRelease = false;
		root->InvokeAsyncWithOwner(std::weak_ptr<void>(owner), [&]() {
			// The last outside reference goes while the callback runs (as another thread could drop it).
			owner.reset();
			// The lambda captures by reference and the reset above dropped this test's one strong
			// reference, so the object can still be alive here only if the controller holds it
			// during the call.
			aliveAfterRelease = !watch.expired();
		});
		root->OnBeginFrame();
		EXPECT_TRUE(aliveAfterRelease);
		EXPECT_TRUE(watch.expired()) << "and goes once the callback has returned";
	}

	TEST(GameEventHandlerCallbacksTest, AScreenReplacedByACallbackDropsItsLaterCallbacksUnlessSomethingHoldsIt)
	{
		for (const bool held : {false, true}) {
			SCOPED_TRACE(held ? "held elsewhere" : "only current");
			Journal journal;
			auto root = makeRootController();
			std::shared_ptr<IScreenHandler> first = IScreenHandler::Create<RecordingScreen>(journal, "first");
			std::weak_ptr<IScreenHandler> firstWatch = first;
			root->SetCurrentHandler(std::move(first));
			std::shared_ptr<IScreenHandler> keeper = (held ? firstWatch.lock() : nullptr);

			bool secondRan = false;
			// The reference from lock() is a temporary that ends with this statement, so it does
			// not hold the screen until the frame.
			root->InvokeAsyncWithOwner(firstWatch.lock(), [&]() {
				root->SetCurrentHandler(IScreenHandler::Create<RecordingScreen>(journal, "second"));
			});
			root->InvokeAsyncWithOwner(firstWatch.lock(), [&]() { secondRan = true; });
			root->OnBeginFrame();
			// Not held: the first callback replaces the screen, the last reference goes once that
			// callback has returned, and the second one is dropped. Held: keeper still owns the
			// screen, so the second runs although the screen is no longer current.
			EXPECT_EQ(secondRan, held);
			EXPECT_EQ(firstWatch.expired(), !held);
		}
	}

	TEST(GameEventHandlerCallbacksTest, CallbacksPostedFromManyThreadsAllRunOnTheMainThread)
	{
		auto root = makeRootController();
		constexpr int Threads = 4;
		constexpr int PerThread = 200;
		// Sized before the threads start and filled by callbacks on the main thread, so the
		// vectors need no lock. 4 threads with 200 posts each give 800 entries.
		std::vector<std::vector<int>> seen(Threads);
		const std::thread::id mainThread = std::this_thread::get_id();
		std::atomic<int> offMainThread{0};
		std::atomic<bool> done{false};
		std::vector<std::thread> posters;
		for (int t = 0; t < Threads; t++) {
			posters.emplace_back([&, t]() {
				auto owner = std::make_shared<int>(t);
				for (int i = 0; i < PerThread; i++) {
					// The callback holds a strong copy of owner. Without it the owner would die
					// with the thread function, and callbacks still queued by then would be
					// dropped, leaving fewer than 200.
					root->InvokeAsyncWithOwner(std::weak_ptr<void>(owner), [&seen, &offMainThread, mainThread, owner, t, i]() {
						if (std::this_thread::get_id() != mainThread) {
							offMainThread++;
						}
						seen[t].push_back(i);
					});
				}
			});
		}
		// The main thread runs frames while the others post.
		std::thread joiner([&]() {
			// Joining needs a thread of its own, since the main thread would block in join() and
			// run no frames meanwhile.
			for (std::thread& poster : posters) {
				poster.join();
			}
			done = true;
		});
		while (!done) {
			root->OnBeginFrame();
		}
		joiner.join();
		// Callbacks posted between the loop's last frame and the setting of done are still queued;
		// this frame runs them.
		root->OnBeginFrame();

		EXPECT_EQ(offMainThread.load(), 0);
		for (int t = 0; t < Threads; t++) {
			ASSERT_EQ(seen[t].size(), std::size_t(PerThread)) << "thread " << t;
			for (int i = 0; i < PerThread; i++) {
				ASSERT_EQ(seen[t][i], i) << "each thread's callbacks keep their order";
			}
		}
	}

	TEST(GameEventHandlerCallbacksTest, AScreenReleasedFromAnotherThreadIsDestroyedOnTheMainThread)
	{
		Journal journal;
		auto root = makeRootController();
		std::shared_ptr<IScreenHandler> screen = IScreenHandler::Create<RecordingScreen>(journal, "level");
		// The move hands over the only reference, so nothing in the test can destroy the screen by
		// letting go of it.
		std::thread other([&]() { root->ReleaseOnMainThread(std::move(screen)); });
		other.join();
		EXPECT_TRUE(journal.empty()) << "nothing is destroyed off the main thread";
		root->OnBeginFrame();
		EXPECT_EQ(journal, (Journal{"level: destroyed"}));
	}

	TEST(GameEventHandlerCallbacksTest, TheFrameHooksReachTheScreenAfterTheCallbacks)
	{
		Journal journal;
		auto root = makeRootController();
		// No screen: the hooks do nothing.
		root->OnBeginFrame();
		root->OnEndFrame();
		root->SetCurrentHandler(IScreenHandler::Create<RecordingScreen>(journal, "menu"));
		journal.clear();
		root->InvokeAsync([&]() { journal.push_back("callback"); });
		root->OnBeginFrame();
		root->OnEndFrame();
		EXPECT_EQ(journal, (Journal{"callback", "menu: begin frame", "menu: end frame"}));
	}

	TEST(GameEventHandlerCallbacksTest, InputEventsGoToTheCurrentScreen)
	{
		Journal journal;
		auto root = makeRootController();
		// Without a screen the events are swallowed.
		root->OnKeyReleased(Vorn::KeyboardEvent());
		root->OnMouseWheel(Vorn::ScrollEvent());
		root->SetCurrentHandler(IScreenHandler::Create<RecordingScreen>(journal, "s"));
		journal.clear();

		Vorn::KeyboardEvent key;
		key.sym = Vorn::KeySym::A;
		root->OnKeyPressed(key);
		root->OnKeyReleased(key);
		Vorn::TextInputEvent text;
		text.text[0] = 'x';
		text.length = 1;
		root->OnTextInput(text);
		root->OnTouchEvent(Vorn::TouchEvent());
		Vorn::MouseEvent mouse;
		mouse.x = 5;
		root->OnMouseButtonPressed(mouse);
		root->OnMouseButtonReleased(mouse);
		Vorn::HeadlessInputManager input;
		root->OnMouseMoved(input.mouseState());
		Vorn::ScrollEvent scroll;
		scroll.y = -1.0f;
		root->OnMouseWheel(scroll);
		root->OnJoyButtonPressed(Vorn::JoyButtonEvent());

		// The numbers come from the events: 26 is the value of KeySym::A, 5 the mouse x, -1 the
		// wheel's y. The joystick press has to add no line, since the whole journal is compared.
		EXPECT_EQ(journal, (Journal{"s: key pressed 26 mod 0", "s: key released 26", "s: text x", "s: touch", "s: mouse down 5", "s: mouse up 5",
							   "s: mouse move 0", "s: wheel -1"}));
	}

	TEST(GameEventHandlerCallbacksTest, FullScreenKeysToggleTheWindowModeInsteadOfReachingTheScreen)
	{
		// F11 toggles with or without Shift. Return toggles with left Alt, and Num Lock beside it
		// is ignored, but adding Shift, using right Alt instead or pressing the keypad's Enter
		// makes it an ordinary key that goes to the screen.
		const struct
		{
			const char* name;
			Vorn::KeySym sym;
			std::int32_t mod;
			bool toggles;
		} cases[] = {
			{"F11", Vorn::KeySym::F11, 0, true},
			{"F11 with Shift", Vorn::KeySym::F11, Vorn::KeyMod::LSHIFT, true},
			{"left Alt+Return", Vorn::KeySym::RETURN, Vorn::KeyMod::LALT, true},
			{"left Alt+Return with Num Lock", Vorn::KeySym::RETURN, Vorn::KeyMod::LALT | Vorn::KeyMod::NUM, true},
			{"left Alt+Shift+Return", Vorn::KeySym::RETURN, Vorn::KeyMod::LALT | Vorn::KeyMod::LSHIFT, false},
			{"right Alt+Return", Vorn::KeySym::RETURN, Vorn::KeyMod::RALT, false},
			{"Return", Vorn::KeySym::RETURN, 0, false},
			{"keypad Enter with left Alt", Vorn::KeySym::KP_ENTER, Vorn::KeyMod::LALT, false},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			for (const bool withScreen : {false, true}) {
				Journal journal;
				auto root = makeRootController();
				if (withScreen) {
					root->SetCurrentHandler(IScreenHandler::Create<RecordingScreen>(journal, "s"));
				}
				journal.clear();
				// The preference is global and outlives a pass, so each pass starts from false;
				// the first press must then give exactly c.toggles.
				Zelk2::PreferencesCache::EnableFullscreen = false;
				Vorn::KeyboardEvent key;
				key.sym = c.sym;
				key.mod = c.mod;
				root->OnKeyPressed(key);
				EXPECT_EQ(Zelk2::PreferencesCache::EnableFullscreen, c.toggles);
				const bool forwarded = std::find(journal.begin(), journal.end(), "s: key pressed " + std::to_string(std::int32_t(c.sym)) + " mod " +
																				   std::to_string(c.mod)) != journal.end();
				EXPECT_EQ(forwarded, withScreen && !c.toggles);
				if (withScreen && c.toggles) {
					EXPECT_NE(std::find(journal.begin(), journal.end(), "s: cursor"), journal.end()) << "the cursor follows the new mode";
				}
				root->OnKeyPressed(key);
				EXPECT_FALSE(Zelk2::PreferencesCache::EnableFullscreen) << "a second press toggles back";
			}
		}
	}

	TEST(GameEventHandlerCallbacksTest, TheSyntheticKeyIsReleasedTwoEndFramesAfterItsPress)
	{
		Journal journal;
		auto root = makeRootController();
		root->SendSyntheticKey();
		EXPECT_TRUE(journal.empty()) << "no screen, no press";

		// The press refused above must not count as held, or the next one would be swallowed.
		root->SetCurrentHandler(IScreenHandler::Create<RecordingScreen>(journal, "first"));
		journal.clear();
		root->SendSyntheticKey();
		root->SendSyntheticKey();
		EXPECT_EQ(journal, (Journal{"first: key pressed 135 mod 0"})) << "a held key is pressed once";

		root->OnEndFrame();
		// The screen is replaced while the key is held: the new one receives the release.
		root->SetCurrentHandler(IScreenHandler::Create<RecordingScreen>(journal, "second"));
		journal.clear();
		root->OnEndFrame();
		// This is the second end frame since the press. The release follows the screen's own
		// end-frame line and reaches "second", which never saw the press, because the controller
		// and not the screen remembers the held key.
		EXPECT_EQ(journal, (Journal{"second: end frame", "second: key released 135"}));
		journal.clear();
		root->OnEndFrame();
		EXPECT_EQ(journal, (Journal{"second: end frame"}));
		root->SendSyntheticKey();
		EXPECT_EQ(journal.back(), "second: key pressed 135 mod 0") << "released, it can be pressed again";
	}

	TEST(GameEventHandlerCallbacksTest, TheStartUpThreadsResultsReachTheMainThreadWhole)
	{
		auto root = makeRootController();
		std::thread startUp([&]() {
			for (std::int32_t progress = 0; progress <= 1000; progress += 10) {
				root->SetConversionProgress(progress);
			}
			root->SetNewestVersion("9.8.7");
			// Raised last: the loop below stops on IsVerified, and by then the version has to be
			// readable.
			root->RaiseStateFlags(Zelk2::RootControllerFlags::IsVerified | Zelk2::RootControllerFlags::IsPlayable);
		});
		// The main thread polls as the loading screen and the menu do, until the check has ended.
		float last = -1.0f;
		bool monotonic = true;
		while ((root->GetStateFlags() & Zelk2::RootControllerFlags::IsVerified) == 0) {
			const float progress = root->GetConversionProgress();
			// The flag can be raised between the loop's test and this read, after which progress
			// reads -1. Such a reading is no step backwards.
			if (progress >= 0.0f) {
				monotonic = monotonic && progress >= last;
				last = progress;
			}
			const Haxel::Containers::StringView version = root->GetNewestVersion();
			EXPECT_TRUE(version.empty() || Testing::str(version) == "9.8.7");
		}
		startUp.join();
		EXPECT_TRUE(monotonic);
		EXPECT_EQ(Testing::str(root->GetNewestVersion()), "9.8.7");
		EXPECT_FLOAT_EQ(root->GetConversionProgress(), -1.0f) << "the check has ended";
	}
}
