// The loading screen: the progress bar that follows the root controller's reports, the darkening
// and the aura after a minute (time through the clock seam), light and dark modes, a view too
// narrow for the bar, the shipped icon, its missing metadata, and the callback.

#include "CanvasTestSupport.h"

#include <Shared/Containers/Function.h>
#include <Support/TestSupport.h>
#include <Vorn/Base/Clock.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/UI/LoadingContent.h>
#include <Zelk2/UI/LoadingHandler.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

using Haxel::TraceLevel;
using Zelk2::UI::LoadingHandler;

namespace
{
	/** The root controller as the loading screen sees it: a progress and state flags the test sets. */
	class TestRoot final : public Zelk2::IRootController
	{
	public:
		// Work handed over here is dropped and does not run, so a test cannot wait for it.
		void InvokeAsync(Haxel::Containers::Function<void()>&&) override {}
		void InvokeAsyncWithOwner(std::weak_ptr<void>&&, Haxel::Containers::Function<void()>&&) override {}
		// Counted, so that a test can tell one call from several.
		void GoToMainMenu(bool) override { menus++; }
		void ChangeLevel(Zelk2::LevelInitialization&&) override {}
		bool HasResumableState() override { return false; }
		void ResumeSavedState() override {}
		bool SaveCurrentStateIfAny() override { return false; }
		void RefreshCursorMode() override {}
		void ConnectToServer(Haxel::Containers::StringView, std::uint16_t, Haxel::Containers::StringView) override {}
		bool CreateServer(Zelk2::Multiplayer::ServerInitialization&&) override { return false; }
		std::uint32_t GetStateFlags() const override { return flags; }
		Haxel::Containers::StringView GetNewestVersion() const override { return {}; }
		// Read from the field on each call, so a test changes what the screen sees simply by
		// assigning between two frames.
		float GetConversionProgress() const override { return progress; }
		void RefreshCacheLevels(bool, Zelk2::Compatibility::ConversionProgress) override {}

		// A negative value stands for no report, and the screen shows no bar until a value of 0 or
		// more has come in.
		float progress = -1.0f;
		std::uint32_t flags = 0;
		std::int32_t menus = 0;
	};

	/** The clock the screen reads, in seconds since the test began. */
	double& seconds()
	{
		// A function-local static, because clockCounter is handed over as a plain function and can
		// capture nothing. It outlives a single test, so SetUp sets it back to 0.
		static double value = 0.0;
		return value;
	}

	std::uint64_t clockCounter()
	{
		// Turns the test's seconds into ticks of the real clock's frequency, cut to whole ticks.
		// The fixed start value cancels out between two readings.
		return std::uint64_t(1000000) + std::uint64_t(seconds() * double(Vorn::Clock::Get().GetFrequency()));
	}

	/** What one draw step drew, by layer. */
	struct Drawn
	{
		Vorn::Vector2f position;
		Vorn::Vector2f size;
		// Red, green, blue and alpha in that order, so index 3 is the opacity the tests look at.
		std::vector<float> color;
	};

	class LoadingHandlerTest : public CanvasTesting::CanvasTest
	{
	protected:
		void SetUp() override
		{
			CanvasTest::SetUp();
			// Zeroed before the source is installed, so a screen built by the test takes its first
			// reading at 0 s and not at the time the previous test ended on.
			seconds() = 0.0;
			Vorn::Clock::SetCounterSource(&clockCounter);
		}

		void TearDown() override
		{
			// Gives the real clock back before the base class cleans up, so nothing after this
			// test reads the frozen time.
			Vorn::Clock::SetCounterSource(nullptr);
			CanvasTest::TearDown();
		}

		/** The shipped metadata and icon, copied into the test's content folder. */
		static void useShippedIcon()
		{
			// Has to run before the screen is constructed, since the constructor is what loads the
			// metadata.
			const std::filesystem::path shipped = ZELK2_CONTENT_DIR;
			const std::filesystem::path content = Testing::str(resolver().GetContentPath());
			for (const char* file : {"Metadata/UI/Loading.res", "Animations/UI/loading_icon.aura"}) {
				// copy_file does not create missing folders, so they are made first. Overwriting
				// lets the copy succeed when the file is already there.
				std::filesystem::create_directories((content / file).parent_path());
				std::filesystem::copy_file(shipped / file, content / file, std::filesystem::copy_options::overwrite_existing);
			}
		}

		/** One draw step, every command by its layer. */
		static std::map<std::uint16_t, Drawn> draw(LoadingHandler& screen)
		{
			Vorn::RenderQueue queue;
			screen.GetCanvas().OnDraw(queue);
			std::map<std::uint16_t, Drawn> drawn;
			for (Vorn::RenderCommand* command : CanvasTesting::queued(queue)) {
				const std::vector<float> size = CanvasTesting::uniformOf(*command, "spriteSize", 2);
				// Keyed by layer, so if two commands shared one, the later would replace the
				// earlier. The values are copied out because the queue ends with this function.
				drawn[command->GetLayer()] =
					Drawn{CanvasTesting::positionOf(*command), Vorn::Vector2f(size[0], size[1]), CanvasTesting::uniformOf(*command, "color", 4)};
			}
			return drawn;
		}

		/** `frames` begin-frames with the clock moved on by 1/60 s each. */
		static void run(LoadingHandler& screen, std::int32_t frames)
		{
			for (std::int32_t i = 0; i < frames; i++) {
				// The clock moves before the frame, so a frame sees the time it is meant to run
				// at. After n frames the clock is n/60 s further on.
				seconds() += 1.0 / 60.0;
				screen.OnBeginFrame();
			}
		}
	};

	// The expected curve, written out separately from the screen's code: 0 up to x = 0, 1 from x =
	// 1, with level ends. For x = 0.1 it gives 0.01 × 2.8 = 0.028.
	float smoothStep(float x)
	{
		x = std::clamp(x, 0.0f, 1.0f);
		return x * x * (3.0f - 2.0f * x);
	}

	TEST_F(LoadingHandlerTest, AReportedProgressIsApproachedAtTwelvePercentOfTheGapAndNeverGoesBack)
	{
		TestRoot root;
		LoadingHandler screen(&root, false);
		run(screen, 3);
		EXPECT_LT(screen.GetProgress(), 0.0f) << "nothing reported, no bar";
		EXPECT_EQ(screen.GetProgressAlpha(), 0.0f);

		root.progress = 0.2f;
		run(screen, 1);
		EXPECT_EQ(screen.GetProgress(), 0.2f) << "the first report is shown as it is";
		// The opacity of the bar grows by 0.04 a frame and so needs 25 frames to reach 1.
		EXPECT_NEAR(screen.GetProgressAlpha(), 0.04f, 1e-6f);
		root.progress = 0.8f;
		run(screen, 1);
		// One step covers 12 % of the gap: 0.2 + 0.6 × 0.12 = 0.272.
		EXPECT_NEAR(screen.GetProgress(), 0.2f + 0.6f * 0.12f, 1e-6f);
		float previous = screen.GetProgress();
		// Each frame leaves 88 % of the gap, so after 200 frames what is left is far below the
		// tolerance of 1e-4. The checks inside the loop also make sure the bar neither drops nor
		// passes the reported value.
		for (int i = 0; i < 200; i++) {
			run(screen, 1);
			EXPECT_GE(screen.GetProgress(), previous);
			EXPECT_LE(screen.GetProgress(), 0.8f);
			previous = screen.GetProgress();
		}
		EXPECT_NEAR(screen.GetProgress(), 0.8f, 1e-4f);
		EXPECT_EQ(screen.GetProgressAlpha(), 1.0f);

		root.progress = 0.5f;
		run(screen, 5);
		EXPECT_EQ(screen.GetProgress(), previous) << "a lower report leaves the bar";
		root.progress = -1.0f;
		run(screen, 5);
		EXPECT_EQ(screen.GetProgress(), previous) << "the bar stays once the reports stop";
	}

	TEST_F(LoadingHandlerTest, AfterAMinuteTheBackgroundDarkensAndTheAuraFadesIn)
	{
		TestRoot root;
		LoadingHandler screen(&root, false);
		screen.OnInitializeViewport(1280, 720);
		// Just short of the minute: nothing has changed yet, and the aura's texture has not even
		// been created.
		seconds() = 59.9;
		screen.OnBeginFrame();
		EXPECT_EQ(screen.GetDarkness(), 0.0f);
		EXPECT_EQ(screen.GetAuraAlpha(), 0.0f);
		EXPECT_EQ(screen.GetAuraTexture(), nullptr);
		EXPECT_EQ(draw(screen).count(901), 0u);

		seconds() = 61.0;
		screen.OnBeginFrame();
		// Darkening takes 10 s from the minute on, so 61 s is a tenth of the way and the smooth
		// curve gives 0.028. The aura takes 45 s, so it is 1/45 of the way in, about 0.0015.
		EXPECT_NEAR(screen.GetDarkness(), 0.028f, 1e-3f);
		EXPECT_NEAR(screen.GetAuraAlpha(), smoothStep(1.0f / 45.0f), 1e-5f);
		ASSERT_NE(screen.GetAuraTexture(), nullptr);
		EXPECT_EQ(screen.GetAuraTexture()->GetWidth(), LoadingHandler::AuraSize);
		EXPECT_EQ(screen.GetAuraTexture()->GetMinFiltering(), Vorn::SamplerFilter::Linear);
		const std::map<std::uint16_t, Drawn> early = draw(screen);
		// The aura is nine blobs, one on each layer from 901 to 909. All of them are queued from
		// the start of the fade, with an alpha that is still close to 0.
		for (std::uint16_t layer = 901; layer <= 909; layer++) {
			ASSERT_EQ(early.count(layer), 1u) << layer;
			EXPECT_LT(early.at(layer).color[3], 0.01f) << "the aura is almost invisible";
		}
		EXPECT_NEAR(early.at(900).color[0], 1.0f - 0.028f, 1e-3f);

		seconds() = 70.0;
		screen.OnBeginFrame();
		// 60 + 10 s: the light background has now turned fully black, while the aura is still
		// fading in.
		EXPECT_EQ(screen.GetDarkness(), 1.0f);
		EXPECT_EQ(draw(screen).at(900).color, (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));

		// 60 + 45 s, the end of the aura's fade. From here each blob has its own full opacity, 0.5
		// for the first and 0.55 for the fifth.
		seconds() = 105.0;
		screen.OnBeginFrame();
		EXPECT_EQ(screen.GetAuraAlpha(), 1.0f);
		const std::map<std::uint16_t, Drawn> full = draw(screen);
		EXPECT_NEAR(full.at(901).color[3], 0.5f, 1e-6f);
		EXPECT_NEAR(full.at(905).color[3], 0.55f, 1e-6f);
		// The first blob at T = 105 s: its centre and its size swing with their own periods.
		const float base = 720.0f * 0.5625f;
		// 105 s is 52 s into the 53 s period, which puts the centre at about 91. For the size it
		// is 6 s into the 11 s period, so f is about −0.034 and the blob is about 782.6 wide
		// instead of 810. Its left edge is therefore near −300, outside the view.
		const float cx = (0.15f + 0.2f * std::sin(6.2831853f * std::fmod(105.0f, 53.0f) / 53.0f)) * 720.0f;
		const float f = 0.12f * std::sin(6.2831853f * std::fmod(105.0f, 11.0f) / 11.0f);
		EXPECT_NEAR(full.at(901).size.X, 2.0f * base * (1.0f + f), 0.05f);
		EXPECT_NEAR(full.at(901).position.X, cx - full.at(901).size.X * 0.5f, 0.05f);
	}

	TEST_F(LoadingHandlerTest, TheAuraTextureIsWhiteWithASoftRoundFalloff)
	{
		// FillAuraPixels is given no size, so the buffer must hold the full AuraSize × AuraSize
		// pixels.
		std::vector<std::uint32_t> pixels(std::size_t(LoadingHandler::AuraSize) * LoadingHandler::AuraSize);
		LoadingHandler::FillAuraPixels(pixels.data());
		// Alpha is the top byte of a pixel and the three colour bytes are below it.
		auto alphaAt = [&pixels](int column, int row) { return pixels[std::size_t(row) * LoadingHandler::AuraSize + std::size_t(column)] >> 24; };
		EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0xFFFFFFu);
		// A corner is farther from the centre than the radius, so the falloff is held at 0 there.
		// Squaring a negative value would make the corners visible again.
		EXPECT_EQ(alphaAt(0, 0), 0u);
		// Pixel centres lie half a pixel off, so even the middle one is not exactly at distance 0.
		// The falloff is still close enough to 1 for 255.
		EXPECT_EQ(alphaAt(64, 64), 255u);
		EXPECT_EQ(alphaAt(127, 64), 0u) << "l = 1 − (63.5 / 64)² is small: 0.0155² × 255 rounds to 0";
		// Halfway out: l = 1 − (32.5 / 64)² = 0.742; 0.742² × 255 + 0.5 = 140.9.
		EXPECT_EQ(alphaAt(96, 64), 140u);
	}

	struct ModeCase
	{
		const char* name;
		bool dark;
		// One grey value used for red, green and blue alike.
		float background;
		// The colour of both the track and the fill. They differ in their alpha, given in the last
		// two fields.
		float bar;
		float iconAlpha;
		float trackAlpha;
		float fillAlpha;
	};

	TEST_F(LoadingHandlerTest, LightAndDarkModesDrawTheBackgroundIconAndBarInTheirColours)
	{
		useShippedIcon();
		const ModeCase cases[] = {
			{"light", false, 1.0f, 0.0f, 1.0f, 0.12f, 0.5f},
			{"dark", true, 0.0f, 1.0f, 0.8f, 0.2f, 0.8f},
		};
		for (const ModeCase& c : cases) {
			SCOPED_TRACE(c.name);
			TestRoot root;
			root.progress = 0.25f;
			LoadingHandler screen(&root, c.dark);
			screen.OnInitializeViewport(1280, 720);
			// The 1280 × 720 viewport is scaled to a view of 720 × 405 with the same proportions,
			// and the positions below are in units of that view.
			ASSERT_EQ(screen.GetViewSize(), Vorn::Vector2i(720, 405));
			// The icon fades in over 25 frames.
			run(screen, 26);
			EXPECT_EQ(screen.GetFadeIn(), 1.0f);
			const std::map<std::uint16_t, Drawn> drawn = draw(screen);
			EXPECT_EQ(drawn.at(900).color, (std::vector<float>{c.background, c.background, c.background, 1.0f}));
			EXPECT_EQ(drawn.at(900).size, Vorn::Vector2f(720.0f, 405.0f));
			// The icon: 32 × 32 in the bottom-right corner, 50 and 40 pixels in.
			ASSERT_EQ(drawn.count(960), 1u);
			// That is 638 and 333.
			EXPECT_EQ(drawn.at(960).position, Vorn::Vector2f(720.0f - 32.0f - 50.0f, 405.0f - 32.0f - 40.0f));
			EXPECT_EQ(drawn.at(960).size, Vorn::Vector2f(32.0f, 32.0f));
			EXPECT_NEAR(drawn.at(960).color[3], c.iconAlpha, 1e-6f);
			// The bar: from 240 left of the icon's left edge less 18, 3 high, centred on the icon.
			const float right = 720.0f - 32.0f - 50.0f - 18.0f;
			// 14.5 + 333 = 347.5, which std::round takes away from zero to 348. The bar runs from
			// 380 to 620.
			const float y = std::round(14.5f + 405.0f - 32.0f - 40.0f);
			EXPECT_EQ(drawn.at(955).position, Vorn::Vector2f(right - 240.0f, y));
			EXPECT_EQ(drawn.at(955).size, Vorn::Vector2f(240.0f, 3.0f));
			// The first report is shown as it is, so the fill is already 0.25 × 240 = 60 wide.
			EXPECT_EQ(drawn.at(956).size, Vorn::Vector2f(60.0f, 3.0f));
			EXPECT_EQ(drawn.at(955).color[0], c.bar);
			EXPECT_NEAR(drawn.at(955).color[3], c.trackAlpha, 1e-6f);
			EXPECT_EQ(drawn.at(956).color[0], c.bar);
			EXPECT_NEAR(drawn.at(956).color[3], c.fillAlpha, 1e-6f);
			// Only 26/60 s have passed on the test's clock, well short of the minute after which
			// the aura begins.
			EXPECT_EQ(drawn.count(950), 0u) << "no glow without the aura";
		}

		// Without a report there is no bar, only the background and the icon.
		TestRoot silent;
		// The progress of this root stays at its starting value of −1.
		LoadingHandler quiet(&silent, false);
		quiet.OnInitializeViewport(1280, 720);
		run(quiet, 30);
		const std::map<std::uint16_t, Drawn> drawn = draw(quiet);
		EXPECT_EQ(drawn.count(955), 0u);
		EXPECT_EQ(drawn.count(956), 0u);
		EXPECT_EQ(drawn.count(960), 1u);
	}

	TEST_F(LoadingHandlerTest, AViewTooNarrowForTheBarDrawsNoneAndCentresTheGlowOnTheIcon)
	{
		useShippedIcon();
		TestRoot root;
		root.progress = 0.5f;
		LoadingHandler screen(&root, false);
		// The icon's left edge at 120 − 32 − 50 = 38: the bar would end at 20, where it begins.
		screen.OnInitializeViewport(120, 200);
		// 40 s into the aura's fade of 45 s. The glow on layer 950 appears together with the aura
		// and takes 0.4 of its alpha, so the check below reads the current value from the screen.
		seconds() = 100.0;
		run(screen, 1);
		const std::map<std::uint16_t, Drawn> drawn = draw(screen);
		EXPECT_EQ(drawn.count(955), 0u);
		EXPECT_EQ(drawn.count(956), 0u);
		ASSERT_EQ(drawn.count(950), 1u);
		// 6 × the icon's height wide and high (wider than 1.6 × the icon), centred on the icon.
		EXPECT_EQ(drawn.at(950).size, Vorn::Vector2f(192.0f, 192.0f));
		// The icon's top is at 200 − 32 − 40 = 128. Adding half the icon and taking off half the
		// glow gives −42 and 48.
		EXPECT_EQ(drawn.at(950).position, Vorn::Vector2f(38.0f + 16.0f - 96.0f, 128.0f + 16.0f - 96.0f));
		EXPECT_NEAR(drawn.at(950).color[3], 0.4f * screen.GetAuraAlpha(), 1e-6f);
		EXPECT_EQ(drawn.at(950).color[0], 0.0f);
	}

	TEST_F(LoadingHandlerTest, WithoutItsMetadataTheScreenSaysSoAndDrawsOnlyTheBackground)
	{
		// Has to start before the screen is built, because the message comes from the constructor.
		// No icon files are copied in this test.
		Testing::LogCapture log;
		TestRoot root;
		root.progress = 0.5f;
		LoadingHandler screen(&root, false);
		bool found = false;
		for (const Testing::LogRecord& record : log.records()) {
			if (record.level == TraceLevel::Assert && record.message == "Cannot load required metadata") {
				found = true;
				// The record has to name the constructor as its source, which shows that the
				// missing metadata is noticed there and not at the first frame.
				EXPECT_NE(record.function.find("Zelk2::UI::LoadingHandler::LoadingHandler("), std::string::npos)
					<< record.function;
			}
		}
		EXPECT_TRUE(found);
		screen.OnInitializeViewport(1280, 720);
		run(screen, 3);
		const std::map<std::uint16_t, Drawn> drawn = draw(screen);
		// Progress is reported and a viewport is set, yet no bar is drawn: its place is worked out
		// from the icon, and there is none.
		EXPECT_EQ(drawn.size(), 1u);
		EXPECT_EQ(drawn.count(900), 1u);
	}

	TEST_F(LoadingHandlerTest, TheCallbackIsAskedEveryFrameUntilItTakesOver)
	{
		TestRoot root;
		// Declared outside the inner block, so it can still be read after the screen and its
		// callbacks are gone.
		std::int32_t asked = 0;
		{
			auto screen = Zelk2::IScreenHandler::Create<LoadingHandler>(&root, false);
			EXPECT_FALSE(screen->HasCallback());
			screen->SetCallback([&asked](Zelk2::IRootController* r) {
				// Counted before the flag is tested, so refused calls count too. Returning false
				// keeps the callback for the next frame; returning true ends it.
				asked++;
				if ((r->GetStateFlags() & Zelk2::RootControllerFlags::IsVerified) == 0) {
					return false;
				}
				r->GoToMainMenu(true);
				return true;
			});
			run(*screen, 3);
			EXPECT_EQ(asked, 3);
			root.flags = Zelk2::RootControllerFlags::IsVerified;
			run(*screen, 3);
			// Of these three frames only the first asks. It finds the flag set, goes to the menu
			// and returns true, after which the callback is dropped: 3 + 1 = 4.
			EXPECT_EQ(asked, 4);
			EXPECT_EQ(root.menus, 1);
			EXPECT_FALSE(screen->HasCallback());

			// One never accepted goes with the screen, without being asked.
			screen->SetCallback([&asked](Zelk2::IRootController*) {
				// Adding 100 makes even one unwanted call stand out from the count so far, 104
				// instead of 4.
				asked += 100;
				return false;
			});
		}
		// The screen was destroyed at the end of the block above without running a frame with the
		// second callback.
		EXPECT_EQ(asked, 4);
	}
}
