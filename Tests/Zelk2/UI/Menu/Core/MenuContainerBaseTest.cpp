// The section stack, its transitions, the content bounds, menu actions from keys and menu sounds.

#include "Zelk2/UI/Menu/MenuTestSupport.h"
#include "Zelk2/ContentTestSupport.h"
#include "Vorn/Audio/AudioTestSupport.h"

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Resources/Metadata.h>
#include <Zelk2/UI/Canvas.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

using namespace MenuTesting;
using Vorn::KeySym;
using Zelk2::PlayerAction;
using Zelk2::UI::Menu::ChangedPreferencesType;
using Zelk2::UI::Menu::NavigationFlags;
using Zelk2::UI::Menu::SectionTransition;
using Zelk2::UI::Menu::SectionTransitionInfo;
using Zelk2::UI::Menu::TransitionType;

namespace
{
	// An identity curve for the transitions under test, so that an expected offset or opacity is a
	// plain share of Progress: at 0.5 the curve gives 0.5, and no easing has to be worked into the
	// numbers.
	float linear(float x)
	{
		return x;
	}

	class MenuContainerBaseTest : public ::testing::Test
	{
	protected:
		/** A journal section for `name`, pushed. */
		JournalSection* push(const std::string& name, SectionTransitionInfo transition = SectionTransitionInfo{})
		{
			// The container takes ownership on the switch, so the plain pointer is taken before
			// the move. It is good only until the section is popped and destroyed; a test must not
			// use it after that.
			auto section = std::make_unique<JournalSection>(journal, name);
			section->transition = transition;
			JournalSection* raw = section.get();
			EXPECT_EQ(container.SwitchToSection(std::move(section)), raw);
			return raw;
		}

		// Declared before the container and so destroyed after it: sections still on the stack
		// write their last entries here while the container goes.
		std::vector<std::string> journal;
		TestContainer container;
	};
}

TEST_F(MenuContainerBaseTest, ContentBoundsLieBetweenHeaderAndFooter)
{
	// The margins are global to the program. They are copied here and put back at the end, and the
	// loop uses EXPECT rather than ASSERT so that a failing case cannot return before the restore.
	std::uint16_t saved[4];
	std::memcpy(saved, Zelk2::PreferencesCache::SafeAreaMargins, sizeof(saved));
	// The bounds are x, y, width and height. On a 640 × 360 view a top margin of 50 moves the top
	// from 80 to 98 and takes the same 18 pixels off the height (285 to 267), so the lower edge
	// stays at 365.
	const struct
	{
		Vorn::Vector2i view;
		std::uint16_t topMargin;
		Vorn::Recti bounds;
	} cases[] = {
		{{480, 270}, 0, {0, 38, 480, 248}},
		{{640, 360}, 0, {0, 80, 640, 285}},
		{{640, 360}, 50, {0, 98, 640, 267}},
		{{720, 405}, 0, {0, 100, 720, 305}},
		{{400, 300}, 0, {0, 51, 400, 261}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.view.X) + "x" + std::to_string(c.view.Y) + " margin " + std::to_string(c.topMargin));
		Zelk2::PreferencesCache::SafeAreaMargins[1] = c.topMargin;
		container.ComputeUiViewSize(c.view);
		EXPECT_EQ(container.GetContentBounds(), c.bounds);
	}
	std::memcpy(Zelk2::PreferencesCache::SafeAreaMargins, saved, sizeof(saved));
}

TEST_F(MenuContainerBaseTest, UnanimatedSwitchesHideTheCoveredSectionAtOnce)
{
	// Zero content bounds, a None transition and a duration of 0 each switch at once.
	push("a");
	// No view size was computed yet, so the content bounds are still zero and even the default
	// transition has nothing to animate in.
	push("b");
	// From here on a default push would animate; the next two switch at once only because of their
	// own transition type and duration.
	container.ComputeUiViewSize(Vorn::Vector2i(640, 360));
	push("c", SectionTransitionInfo{TransitionType::None, 16.0f, nullptr});
	push("d", SectionTransitionInfo{TransitionType::Fade, 0.0f, nullptr});
	// The covered section is hidden before the new one is shown, and hiding does not destroy: all
	// four are still on the stack.
	EXPECT_EQ(journal, (std::vector<std::string>{"a shown", "a hidden", "b shown", "b hidden", "c shown", "c hidden", "d shown"}));
	EXPECT_EQ(container.GetTransition().State, SectionTransition::None);
	EXPECT_EQ(container.GetSectionCount(), 4u);
}

TEST_F(MenuContainerBaseTest, APushEndsARunningTransitionFirst)
{
	// Without a view size the pushes below would switch at once and there would be no running
	// transition to interrupt.
	container.ComputeUiViewSize(Vorn::Vector2i(640, 360));
	JournalSection* a = push("a");
	JournalSection* b = push("b");
	EXPECT_EQ(container.GetTransition().State, SectionTransition::Forward);
	EXPECT_EQ(container.GetTransition().Previous, a);
	EXPECT_EQ(container.GetUnderlyingSection(), a);
	journal.clear();
	push("c");
	// A covered section stays visible until its transition ends, so "a hidden" comes only now,
	// forced by the push of c. b is not hidden yet, as it is the outgoing side of the new
	// transition.
	EXPECT_EQ(journal, (std::vector<std::string>{"a hidden", "c shown"}));
	EXPECT_EQ(container.GetTransition().Previous, b);

	// A pop during the push's transition: the push ends, then the popped section leaves by its own transition.
	journal.clear();
	container.LeaveSection();
	// "b hidden" closes the push of c, and "b shown" starts the way back. c itself is not
	// destroyed yet.
	EXPECT_EQ(journal, (std::vector<std::string>{"b hidden", "b shown"}));
	EXPECT_EQ(container.GetTransition().State, SectionTransition::Back);
	// The popped section is off the stack but still has to be drawn while it leaves, so the
	// transition keeps it alive here.
	ASSERT_NE(container.GetTransition().Leaving, nullptr);
	journal.clear();
	push("d");
	// Ending a transition back destroys the section that was leaving, and it does so before the
	// new section is shown.
	EXPECT_EQ(journal, (std::vector<std::string>{"c destroyed", "d shown"}));

	// The transition ends by itself after its duration in frames.
	journal.clear();
	for (int frame = 0; frame < 16; frame++) {
		container.frame();
	}
	EXPECT_EQ(container.GetTransition().State, SectionTransition::None);
	EXPECT_EQ(journal.front(), "d updated");
	// Searched for rather than compared with the whole journal, because the frames add update
	// entries around it.
	EXPECT_NE(std::find(journal.begin(), journal.end(), "b hidden"), journal.end());
}

TEST_F(MenuContainerBaseTest, PoppingTheOnlySectionDestroysItAtOnce)
{
	container.ComputeUiViewSize(Vorn::Vector2i(640, 360));
	push("only");
	// With nothing beneath it there is no section to go back to, so there is no transition
	// although the view has a size. A second call on the empty stack changes nothing.
	container.LeaveSection();
	EXPECT_EQ(journal, (std::vector<std::string>{"only shown", "only destroyed"}));
	EXPECT_EQ(container.GetCurrentSection(), nullptr);
	container.LeaveSection();
	EXPECT_EQ(container.GetUnderlyingSection(), nullptr);
}

TEST_F(MenuContainerBaseTest, ASectionRemovedDuringItsOwnCallGoesWhenTheCallReturns)
{
	push("a");
	JournalSection* b = push("b");
	b->onUpdate = [this](JournalSection& self) {
		container.LeaveSection();
		// Still alive: it is destroyed once this update has returned.
		self.write("still here");
	};
	container.frame();
	// "a shown" stands before "b still here": the stack changes inside LeaveSection, and only the
	// destruction of b waits until its update has returned. Destroying it earlier would leave
	// `self` dangling.
	EXPECT_EQ(journal, (std::vector<std::string>{"a shown", "a hidden", "b shown", "b updated", "a shown", "b still here", "b destroyed"}));

	// A reset from the current section's own update, as an entry's action may do.
	journal.clear();
	// ResetSections builds the new bottom section from this factory, so it has to be set before
	// the update below runs.
	container.firstSection = [this]() { return std::make_unique<JournalSection>(journal, "first"); };
	// The cast holds because this test puts nothing but JournalSection objects on the stack.
	JournalSection* a = static_cast<JournalSection*>(container.GetCurrentSection());
	a->onUpdate = [this](JournalSection& self) {
		container.ResetSections();
		self.write("still here");
	};
	container.frame();
	EXPECT_EQ(journal, (std::vector<std::string>{"a updated", "first shown", "a still here", "a destroyed"}));
	EXPECT_EQ(container.GetSectionCount(), 1u);
}

TEST_F(MenuContainerBaseTest, SlidesMoveAFifthOfTheViewAndCrossFade)
{
	Zelk2::UI::Canvas canvas;
	const Vorn::Vector2i view(640, 360);
	const SectionTransitionInfo slide{TransitionType::SlideHorizontal, 16.0f, &linear};
	SectionTransition transition;
	transition.Progress = 0.5f;
	// The offset is 640 × 0.5 × 0.18 = 57.6. Going forward, the old section leaves to the left
	// (negative) and the new one comes from the right; going back mirrors both signs.
	const struct
	{
		std::int32_t state;
		bool incoming;
		float offsetX;
	} cases[] = {
		{SectionTransition::Forward, false, -57.6f},
		{SectionTransition::Forward, true, 57.6f},
		{SectionTransition::Back, false, 57.6f},
		{SectionTransition::Back, true, -57.6f},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.state) + (c.incoming ? " in" : " out"));
		transition.State = c.state;
		// The same canvas serves all cases, so Apply has to assign its values and not add to them:
		// adding would give -57.6 + 57.6 = 0 in the second case.
		transition.Apply(canvas, c.incoming, slide, view);
		EXPECT_FLOAT_EQ(canvas.DrawOffset.X, c.offsetX);
		EXPECT_EQ(canvas.DrawOffset.Y, 0.0f);
		EXPECT_FLOAT_EQ(canvas.DrawColor.A, 0.5f);
		EXPECT_EQ(canvas.DrawScale, 1.0f);
	}
	// The incoming side ends in place and opaque; a zoom keeps the view's centre.
	transition.State = SectionTransition::Forward;
	transition.Progress = 1.0f;
	transition.Apply(canvas, true, slide, view);
	EXPECT_EQ(canvas.DrawOffset, Vorn::Vector2f(0, 0));
	EXPECT_EQ(canvas.DrawColor.A, 1.0f);
	transition.Progress = 0.0f;
	transition.Apply(canvas, true, SectionTransitionInfo{TransitionType::Zoom, 16.0f, &linear}, view);
	// A zoom starts at 0.9 of the size. Half of the missing tenth goes on each side to keep the
	// centre: 640 × 0.1 / 2 = 32 and 360 × 0.1 / 2 = 18.
	EXPECT_FLOAT_EQ(canvas.DrawScale, 0.9f);
	EXPECT_FLOAT_EQ(canvas.DrawOffset.X, 32.0f);
	EXPECT_FLOAT_EQ(canvas.DrawOffset.Y, 18.0f);
}

TEST_F(MenuContainerBaseTest, AnActionCountsAsHitOnlyWhenPressedAgain)
{
	push("a");
	// The key that opened the menu is held from before.
	container.holdActions(1u << std::uint32_t(PlayerAction::Fire));
	container.hold(KeySym::RETURN);
	container.frame();
	EXPECT_TRUE(container.ActionPressed(PlayerAction::Fire));
	EXPECT_FALSE(container.ActionHit(PlayerAction::Fire));
	// A hit needs a frame in which the action was up, so a frame has to run between letting go and
	// pressing again.
	container.hold(KeySym::RETURN, false);
	container.frame();
	container.hold(KeySym::RETURN);
	container.frame();
	EXPECT_TRUE(container.ActionHit(PlayerAction::Fire));
	container.frame();
	EXPECT_FALSE(container.ActionHit(PlayerAction::Fire)) << "held";

	// After the bindings changed nothing is hit until it was released.
	container.hold(KeySym::RETURN, false);
	container.frame();
	container.ApplyPreferencesChanged(ChangedPreferencesType::ControlScheme);
	// This key was not down in any earlier frame of the test, so the missing hit comes from the
	// changed bindings and not from a hold.
	container.hold(KeySym::UP);
	container.frame();
	EXPECT_TRUE(container.ActionPressed(PlayerAction::Up));
	EXPECT_FALSE(container.ActionHit(PlayerAction::Up));
}

TEST_F(MenuContainerBaseTest, NoActionIsHitInTheFrameWhereTheNavigationFlagsChange)
{
	JournalSection* a = push("a");
	container.frame();
	a->flags = NavigationFlags::AllowGamepads;
	container.hold(KeySym::W);
	container.frame();
	EXPECT_FALSE(container.ActionPressed(PlayerAction::Up)) << "keys are left out";
	// W is still down. Under the new flags it turns from not pressed to pressed without the player
	// doing anything, which must not count as a hit.
	a->flags = NavigationFlags::AllowAll;
	container.frame();
	EXPECT_TRUE(container.ActionPressed(PlayerAction::Up));
	EXPECT_FALSE(container.ActionHit(PlayerAction::Up)) << "the frame the flags changed";
	container.hold(KeySym::W, false);
	container.frame();
	container.hold(KeySym::W);
	container.frame();
	EXPECT_TRUE(container.ActionHit(PlayerAction::Up));
}

TEST_F(MenuContainerBaseTest, LanguageResetsTheSectionsAndTheSafeAreaLaysThemOutAgain)
{
	container.firstSection = [this]() { return std::make_unique<JournalSection>(journal, "first"); };
	push("a");
	push("b");
	journal.clear();
	container.ApplyPreferencesChanged(ChangedPreferencesType::SafeArea);
	container.frame();
	// Covered sections are laid out too, from the bottom of the stack up, while only the current
	// one is updated.
	EXPECT_EQ(journal, (std::vector<std::string>{"a layout", "b layout", "b updated"}));
	journal.clear();
	container.ApplyPreferencesChanged(ChangedPreferencesType::Language);
	// A reset destroys the stack from the top down and is finished before the first section is
	// shown.
	EXPECT_EQ(journal, (std::vector<std::string>{"b destroyed", "a destroyed", "first shown"}));
	EXPECT_EQ(container.resets, 1);
}

namespace
{
	class MenuSoundTest : public MenuContainerBaseTest
	{
	protected:
		AudioTesting::RegisteredDevice<AudioTesting::FakeAudioDevice> device;
		ContentTesting::ContentFolder content;

		// This body runs before the members are destroyed, so the cached sounds are released while
		// the fake device and the content folder still exist. The mark comes first, so that the
		// release finds the content unreferenced.
		~MenuSoundTest() override
		{
			Zelk2::ContentResolver::Get().MarkCachedContentUnreferenced();
			Zelk2::ContentResolver::Get().ReleaseUnreferencedContent();
		}
	};
}

TEST_F(MenuSoundTest, AMenuSoundPlaysOneOfItsSamplesAtRandom)
{
	for (int i = 0; i < 3; i++) {
		// Each file differs in length and fill: 64 bytes of 0, 66 of 1 and 68 of 2. The sound
		// paths in the metadata below are relative to the Animations folder.
		content.Write("Animations/UI/Select" + std::to_string(i) + ".wav",
			AudioTesting::MakeWav(AudioTesting::WavSpec{}, std::string(std::size_t(64 + 2 * i), char(i))));
	}
	content.Write("Metadata/UI/MainMenu.res",
		R"({"Sounds": {"MenuSelect": {"Paths": ["UI/Select0.wav", "UI/Select1.wav", "UI/Select2.wav"]}}})");
	Zelk2::Resources::Metadata* metadata = Zelk2::ContentResolver::Get().RequestMetadata("UI/MainMenu", false);
	ASSERT_NE(metadata, nullptr);
	container.useMetadata(metadata);
	container.realSounds = true;

	Testing::LogCapture capture;
	std::set<std::uint32_t> buffers;
	// If the picks are even and independent, 24 plays miss one of the three samples in about 1 of
	// 5600 runs; fewer plays would make that likelier.
	for (int i = 0; i < 24; i++) {
		container.PlaySfx("MenuSelect", 0.5f);
	}
	EXPECT_EQ(container.GetPlayingSoundCount(), 24u);
	for (const auto& [id, source] : device->sources) {
		// Sounds playing the same sample share a buffer, so the set's size is the number of
		// different samples picked.
		buffers.insert(source.buffer);
		EXPECT_TRUE(source.relative);
		EXPECT_FLOAT_EQ(source.gain, 0.5f * Zelk2::PreferencesCache::MasterVolume * Zelk2::PreferencesCache::SfxVolume);
	}
	EXPECT_EQ(buffers.size(), 3u) << "each of the three samples was picked";

	// An unknown name logs an error and starts no sound, so the count stays at 24.
	container.PlaySfx("Missing", 1.0f);
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error, "Sound effect \"Missing\" was not found"));
	EXPECT_EQ(container.GetPlayingSoundCount(), 24u);
}
