// The player viewports without drawing: the render size, the split-screen layout of two, three and
// four views, views taken away, and the camera (look-ahead, turning, vertical lag, clamping to the
// level, a narrow level, shake, whole or unaligned pixels).

#include "LevelTestSupport.h"

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Rendering/PlayerViewport.h>
#include <Zelk2/Rendering/UpscaleRenderPass.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::ViewPreferences;
using Zelk2::LevelHandler;
using Zelk2::PreferencesCache;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Rendering::PlayerViewport;

namespace
{
	// Adds no behaviour of its own: it inherits the constructors, so it is built exactly as a
	// plain LevelHandler.
	class ViewportLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_viewBoundsAnimated;
	};

	/** A level `width` × `height` tiles with a start for every player near its middle and a floor. */
	Fixtures::LevelFile openLevel(std::int32_t width, std::int32_t height)
	{
		// Each string is one row of tiles, top row first. The start goes in after the floor row:
		// for 100 x 40 it lands at column 50, row 20, with the floor in row 39.
		std::vector<std::string> rows(std::size_t(height), std::string(std::size_t(width), '.'));
		rows.back() = std::string(std::size_t(width), '#');
		rows[std::size_t(height / 2)][std::size_t(width / 2)] = 'S';
		return LevelTesting::textLevel(rows);
	}

	class LevelHandlerViewportsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The preferences are static and shared by all tests in the process, so each test
			// begins from the same values and then changes only what it examines.
			PreferencesCache::RenderingResolution = 100;
			PreferencesCache::EnableReforgedCamera = true;
			PreferencesCache::UnalignedViewport = false;
			PreferencesCache::PreferZoomOut = false;
			PreferencesCache::PreferVerticalSplitscreen = false;
			// The camera's shake draws random numbers; a fixed seed gives the same sequence
			// whichever tests ran before.
			Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		}

		/** Starts a level of `width` × `height` tiles with `players` players and lays its views out for a 1920 × 1080 window. */
		void start(std::int32_t width, std::int32_t height, std::initializer_list<std::uint8_t> players = {1})
		{
			// The file has to exist before Initialize looks the level up by name. Preferences that
			// affect the layout must be set before this call, or OnInitializeViewport must be
			// called again afterwards. A failed assertion leaves only this helper, skipping the
			// layout.
			_content.writeLevel("tests/views", openLevel(width, height));
			ASSERT_TRUE(_level.level->Initialize(LevelTesting::levelRecord("tests/views", players)));
			_level.level->OnInitializeViewport(1920, 1080);
		}

		PlayerViewport& view(std::size_t index = 0)
		{
			// The view is looked up anew at each call, so after RemoveViewport the same index can
			// mean another player's view. The index is not checked: tests with several views
			// assert their number first.
			return *_level.level->GetViewports()[index];
		}

		Player& player(std::size_t index = 0)
		{
			return *_level.level->GetPlayers()[index];
		}

		/** The player stands at (x, y), still; the camera has seen it there for `frames` frames. */
		void standAt(float x, float y, std::int32_t frames = 1)
		{
			// Only the first view's camera is stepped, never the level itself, so no physics or
			// input moves the player from the position written here.
			player()._position = Vorn::Vector2f(x, y);
			player()._velocity = Vorn::Vector2f();
			for (std::int32_t i = 0; i < frames; i++) {
				view().UpdateCamera(1.0f);
			}
		}

		// Members are destroyed in reverse order: the level goes first, while its content, the
		// texture setting and the preferences still exist.
		ViewPreferences _preferences;
		LevelTesting::WithoutTileTextures _withoutTextures;
		LevelContent _content{false};
		HeadlessLevel<ViewportLevel> _level;
	};

	TEST(ComputeRenderSizeTest, ThePreferredSizeFitsTheWindowsAspect)
	{
		// This test has no fixture behind it, so it holds its own preferences object while it
		// changes the resolution.
		ViewPreferences preferences;
		struct Case
		{
			std::uint8_t percent;
			std::int32_t width, height;
			Vorn::Vector2i expected;
		};
		// The window's aspect is fitted into 720 x 405 scaled by the percentage. 640 x 480 is
		// limited by height: 405 x 4/3 = 540. At 50 percent the height is 202, and 202 x 16/9 =
		// 359.1 gives 359, not 360. A window smaller than the preferred size, such as 320 x 200,
		// keeps its own size.
		const Case cases[] = {
			{100, 1920, 1080, {720, 405}},
			{100, 640, 480, {540, 405}},
			{100, 320, 200, {320, 200}},
			{100, 1440, 810, {720, 405}},
			{50, 1920, 1080, {359, 202}},
			{100, 405, 720, {228, 405}},
			// No window to measure: the preferred size itself, never below one pixel.
			{100, 0, 0, {1, 1}},
			{100, 0, 1080, {1, 1}},
		};
		for (const Case& c : cases) {
			PreferencesCache::RenderingResolution = c.percent;
			EXPECT_EQ(Zelk2::Rendering::ComputeRenderSize(c.width, c.height), c.expected) << int(c.percent) << " " << c.width << "x" << c.height;
		}
	}

	TEST_F(LevelHandlerViewportsTest, TwoViewsSplitSideBySideOrOneAboveTheOther)
	{
		PreferencesCache::PreferVerticalSplitscreen = true;
		start(60, 40, {1, 2});
		ASSERT_EQ(_level.level->GetViewports().size(), 2u);
		EXPECT_EQ(_level.level->GetViewSize(), Vorn::Vector2i(720, 405));
		EXPECT_EQ(view(0).GetRectangle(), Vorn::Recti(0, 0, 360, 405));
		EXPECT_EQ(view(1).GetRectangle(), Vorn::Recti(360, 0, 360, 405));

		// The new preference is picked up by laying the views out again; the level is not
		// restarted.
		PreferencesCache::PreferVerticalSplitscreen = false;
		_level.level->OnInitializeViewport(1920, 1080);
		// Half of 405 is rounded down here, so the two views cover 404 rows.
		EXPECT_EQ(view(0).GetRectangle(), Vorn::Recti(0, 0, 720, 202));
		EXPECT_EQ(view(1).GetRectangle(), Vorn::Recti(0, 202, 720, 202));
		EXPECT_EQ(view(1).GetTargetSize(), Vorn::Vector2i(720, 202));
	}

	TEST_F(LevelHandlerViewportsTest, ThreeViewsTakeThreeQuartersAndZoomOutWhenPreferred)
	{
		start(60, 40, {1, 2, 3});
		ASSERT_EQ(_level.level->GetViewports().size(), 3u);
		// With three views the half height is rounded up instead: 203 twice is 406, one row more
		// than the 405 of the whole picture.
		EXPECT_EQ(view(0).GetRectangle(), Vorn::Recti(0, 0, 360, 203));
		EXPECT_EQ(view(1).GetRectangle(), Vorn::Recti(360, 0, 360, 203));
		EXPECT_EQ(view(2).GetRectangle(), Vorn::Recti(0, 203, 360, 203));

		// Both start at values the call must change, so the checks below show that GetRenderSize
		// really writes them.
		std::int32_t zoom = 0;
		bool plain = true;
		EXPECT_EQ(_level.level->GetRenderSize(1920, 1080, zoom, plain), Vorn::Vector2i(720, 405));
		EXPECT_EQ(zoom, 1);
		EXPECT_FALSE(plain);
		PreferencesCache::PreferZoomOut = true;
		_level.level->GetRenderSize(1920, 1080, zoom, plain);
		EXPECT_EQ(zoom, 2);
		_level.level->OnInitializeViewport(1920, 1080);
		// Zooming out leaves the place on screen alone and doubles only what is rendered: 2 x 360
		// by 2 x 203.
		EXPECT_EQ(view(2).GetRectangle(), Vorn::Recti(0, 203, 360, 203));
		EXPECT_EQ(view(2).GetTargetSize(), Vorn::Vector2i(720, 406)) << "a doubled view shows twice the area";
	}

	TEST_F(LevelHandlerViewportsTest, ATakenAwayViewLeavesTheLastInItsPlace)
	{
		start(60, 40, {1, 2, 3, 4});
		ASSERT_EQ(_level.level->GetViewports().size(), 4u);
		// The players are remembered by pointer, since the views' indices change with the removal.
		Player* second = &player(1);
		Player* last = &player(3);
		_level.level->RemoveViewport(second);
		ASSERT_EQ(_level.level->GetViewports().size(), 3u);
		// The fourth player's view fills the gap. Had the later views been shifted down instead,
		// the third player's would be here.
		EXPECT_EQ(view(1).GetTarget(), last);
		_level.level->RemoveViewport(second);
		EXPECT_EQ(_level.level->GetViewports().size(), 3u) << "a player without a view changes nothing";
		EXPECT_EQ(_level.level->FindViewportForCamera(nullptr), nullptr);
	}

	TEST_F(LevelHandlerViewportsTest, TheFirstLayoutPlacesTheCameraOnItsPlayerWithinTheLevel)
	{
		start(100, 40);
		// 720 x 405: the player stands in the middle of a 3200 x 1280 level, facing right.
		const Vorn::Vector2f p = player()._position;
		// The view reaches 360 pixels to each side and about 202 up and down, which fits around
		// the middle of the level, so clamping does not move the focus.
		EXPECT_EQ(view()._focus, Vorn::Vector2f(std::round(p.X), std::round(p.Y)));
		EXPECT_EQ(view()._lookAhead, Vorn::Vector2f(0.0f, 0.0f)) << "a wide view does not look ahead of a standing player";
		EXPECT_EQ(view()._facing, 1.0f);
	}

	TEST_F(LevelHandlerViewportsTest, ANarrowLevelKeepsTheCameraCentredOnIt)
	{
		start(10, 40);
		// Ten tiles of 32 pixels make 320, less than the 720 of the view, so no position could
		// keep both edges inside. The players' positions below lie near either end.
		const float centreX = 5.0f * 32.0f;
		for (const float x : {40.0f, 300.0f}) {
			standAt(x, 640.0f, 3);
			EXPECT_EQ(view()._focus.X, centreX) << x;
		}
	}

	TEST_F(LevelHandlerViewportsTest, AStandingTargetTurnsTheNarrowViewAfterThirtyFramesFacingAway)
	{
		PreferencesCache::PreferVerticalSplitscreen = true;
		start(100, 40, {1, 2});
		// 360 pixels wide: the view looks a quarter of its half width ahead, to the right.
		const float ahead = 0.25f * 180.0f;
		// The look-ahead eases towards its goal of 45 pixels, hence the many frames and the
		// tolerance.
		standAt(1600.0f, 640.0f, 200);
		EXPECT_NEAR(view()._lookAhead.X, ahead, 4.0f);
		player().SetState(ActorState::FacingLeft, true);
		for (std::int32_t frame = 1; frame <= 29; frame++) {
			view().UpdateCamera(1.0f);
		}
		EXPECT_EQ(view()._facing, 1.0f) << "29 frames facing away";
		view().UpdateCamera(1.0f);
		EXPECT_EQ(view()._facing, -1.0f) << "the 30th frame turns it";
		for (std::int32_t frame = 0; frame < 200; frame++) {
			view().UpdateCamera(1.0f);
		}
		EXPECT_NEAR(view()._lookAhead.X, -ahead, 4.0f);
		// The look-ahead is rounded before it is added: -44.6 would become -45 and put the focus
		// at 1555.
		EXPECT_EQ(view()._focus.X, std::floor(std::round(view()._lookAhead.X) + 1600.0f));
	}

	TEST_F(LevelHandlerViewportsTest, TheCameraFollowsAJumpAtMost24PixelsBehind)
	{
		start(100, 60);
		standAt(1600.0f, 1000.0f, 100);
		const float settled = view()._smoothedY;
		EXPECT_NEAR(settled, 1000.0f, 4.0f);
		// A jump of 100 pixels in one frame, far more than smoothing alone would follow; the limit
		// then decides the result exactly: 900 + 24.
		player()._position.Y = 900.0f;
		player()._velocity.Y = -10.0f;
		view().UpdateCamera(1.0f);
		EXPECT_EQ(view()._smoothedY, 924.0f) << "dragged along 24 pixels behind";
	}

	TEST_F(LevelHandlerViewportsTest, AShakeIsRandomForTenFramesThenFadesOut)
	{
		start(100, 40);
		standAt(1600.0f, 640.0f, 10);
		view()._shakeTime = 20.0f;
		std::vector<float> displacement;
		for (std::int32_t frame = 0; frame < 20; frame++) {
			view().UpdateCamera(1.0f);
			displacement.push_back(std::fabs(view()._shakeDisplacement.X) + std::fabs(view()._shakeDisplacement.Y));
		}
		float moved = 0.0f;
		// Summed over ten frames, because a single random displacement may happen to be close to
		// zero.
		for (std::int32_t frame = 0; frame < 10; frame++) {
			moved += displacement[std::size_t(frame)];
		}
		EXPECT_GT(moved, 0.0f);
		// From then on it is scaled by the frames left over ten: at most 0.2 of the half sizes, shrinking to nothing.
		for (std::int32_t frame = 11; frame < 19; frame++) {
			// Each update takes one frame off the time: at index 11 twelve have run and 8 are
			// left, so the bound is 0.8 x 112.4, about 90 pixels; at index 18 it is about 11.
			const float left = 20.0f - float(frame + 1);
			EXPECT_LE(displacement[std::size_t(frame)], 0.1f * left * (0.2f * 360.0f + 0.2f * 202.0f)) << frame;
		}
		EXPECT_EQ(displacement[19], 0.0f);
		EXPECT_EQ(view()._shakeDisplacement, Vorn::Vector2f());
	}

	TEST_F(LevelHandlerViewportsTest, TheCameraCentreIsWholePixelsUnlessTheViewportIsUnaligned)
	{
		start(100, 40);
		// The fractions matter: with whole coordinates an unaligned camera could rest on whole
		// pixels too.
		standAt(1600.4f, 640.6f, 60);
		EXPECT_EQ(view()._focus.X, std::floor(view()._focus.X));
		EXPECT_EQ(view()._focus.Y, std::floor(view()._focus.Y));
		// The camera reads this preference as it updates, so no new layout is needed.
		PreferencesCache::UnalignedViewport = true;
		standAt(1600.4f, 640.6f, 60);
		EXPECT_NE(view()._focus.X, std::floor(view()._focus.X));
	}

	TEST_F(LevelHandlerViewportsTest, TheLegacyCameraLooksAheadOfARunningPlayer)
	{
		PreferencesCache::EnableReforgedCamera = false;
		start(100, 40);
		standAt(1600.0f, 640.0f, 10);
		EXPECT_EQ(view()._lookAhead.X, 0.0f);
		EXPECT_EQ(view()._clampOffset, Vorn::Vector2f());
		// A buttstomp looks 60 pixels down, at most 2 x 7/6 pixels a frame.
		player()._currentSpecialMove = Zelk2::Actors::SpecialMoveType::Buttstomp;
		view().UpdateCamera(1.0f);
		EXPECT_NEAR(view()._lookAhead.Y, 2.0f * 7.0f / 6.0f, 1.0e-4f);
		// At 7/3 pixels a frame, 60 pixels take at least 26 frames; 200 leave ample time to
		// settle, and the look-ahead must stop there rather than run on.
		for (std::int32_t frame = 0; frame < 200; frame++) {
			view().UpdateCamera(1.0f);
		}
		EXPECT_NEAR(view()._lookAhead.Y, 60.0f, 0.01f);
	}
}
