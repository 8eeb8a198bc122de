// The level's sounds, music and rumble: sounds under water are muffled, common sounds are found by
// name with their variants drawn evenly, split-screen sounds are placed by the nearest view, music
// resumes or restarts, the sugar rush takes its place, and rumble effects play once at a time on the
// pad the player's bindings name. One test hears a muffled sound through OpenAL itself.

#include "../../Vorn/Audio/AudioTestSupport.h"
#include "InputTestSupport.h"
#include "LevelTestSupport.h"

#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Vorn/Audio/AudioStreamPlayer.h>
#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Rendering/PlayerViewport.h>
#include <Zelk2/Resources/Metadata.h>
#include <Zelk2/LevelHandler/SplitscreenAudioPlayer.h>
#include <Zelk2/UI/ControlScheme.h>

#include <Support/TestRequirements.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using AudioTesting::FakeAudioDevice;
using AudioTesting::RegisteredDevice;
using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::TestInputManager;
using Zelk2::LevelHandler;
using Zelk2::PreferencesCache;
using Zelk2::SplitscreenAudioPlayer;
using Zelk2::Actors::Player;

namespace
{
	// Opens the sound, music and rumble state of the level to the tests and adds no behaviour.
	class SoundLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_activeRumbles;
		using LevelHandler::_commonResources;
		using LevelHandler::_music;
		using LevelHandler::_musicCurrentPath;
		using LevelHandler::_musicDefaultPath;
		using LevelHandler::_playingSounds;
		using LevelHandler::_sugarRushMusic;
		using LevelHandler::_waterLevel;
		using LevelHandler::UpdateAudioListener;
	};

	/** Common sounds made of tones held by the test: each name has one buffer per frequency given. */
	class CommonSounds
	{
	public:
		// Adding a name again extends its entry, because emplace() returns the one that exists.
		// The metadata receives plain pointers while `_buffers` keeps ownership; each buffer is
		// allocated on its own, so the pointers stay valid when the vector grows.
		void add(const std::string& name, std::initializer_list<double> frequencies)
		{
			Zelk2::Resources::SoundEntry& entry = metadata.Sounds.emplace(Haxel::Containers::String(Testing::view(name)), Zelk2::Resources::SoundEntry{}).first->second;
			for (double frequency : frequencies) {
				auto cached = std::make_unique<Zelk2::Resources::CachedSoundBuffer>();
				cached->Buffer = AudioTesting::MakeToneBuffer(frequency, 4800, 48000);
				entry.Buffers.push_back(cached.get());
				_buffers.push_back(std::move(cached));
			}
		}
		// The index counts buffers over all names in the order they were added, not within one
		// name.
		Vorn::AudioBuffer* buffer(std::size_t index) const
		{
			return _buffers[index]->Buffer.get();
		}

		Zelk2::Resources::Metadata metadata;

	private:
		std::vector<std::unique_ptr<Zelk2::Resources::CachedSoundBuffer>> _buffers;
	};

	// Runs a level on a fake audio device that records what reaches its sources, with common
	// sounds supplied by the test instead of loaded from files.
	class LevelHandlerSoundsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// With these volumes, sounds play at 0.5 * 0.5 = 0.25 of their gain and music at 0.5 *
			// 0.8 = 0.4. The two differ, so a check on the gain also shows which volume was
			// applied.
			PreferencesCache::MasterVolume = 0.5f;
			PreferencesCache::SfxVolume = 0.5f;
			PreferencesCache::MusicVolume = 0.8f;
			PreferencesCache::GamepadRumble = 2;
			// A fixed state makes the draws among sound variants the same in each run.
			Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		}

		void TearDown() override
		{
			// The level merely borrows the fixture's metadata, so the pointer is taken back before
			// the members are destroyed. The level is null if a test has already destroyed it.
			if (_level.level != nullptr) {
				_level.level->_commonResources = nullptr;
			}
			PreferencesCache::MasterVolume = _master;
			PreferencesCache::SfxVolume = _sfx;
			PreferencesCache::MusicVolume = _music;
			PreferencesCache::GamepadRumble = _rumble;
		}

		// Each number in `players` adds a local player; two of them give two viewports.
		void start(std::initializer_list<std::uint8_t> players = {1})
		{
			Fixtures::LevelFile level = LevelTesting::textLevel({"..........", "....S.....", "##########"});
			_content.writeLevel("tests/sounds", level);
			ASSERT_TRUE(_level.level->Initialize(LevelTesting::levelRecord("tests/sounds", players)));
			// Has to follow Initialize(), which creates the players that the viewports belong to.
			_level.level->OnInitializeViewport(320, 200);
			// Set last, so that it replaces whatever Initialize() left there.
			_level.level->_commonResources = &_sounds.metadata;
		}

		/** A music file the content folder holds. */
		void writeMusic(const std::string& name)
		{
			// The samples are zeros: the music tests look at the state of the player, not at what
			// is heard.
			AudioTesting::WavSpec spec;
			spec.rate = 22050;
			_content.folder().WriteContent("Music/" + name, AudioTesting::MakeWav(spec, std::string(4410 * 2, '\0')));
		}

		// Members are destroyed in reverse order, and the tests need that: the level goes before
		// the sounds it plays, and the device goes last.
		RegisteredDevice<FakeAudioDevice> _device;
		LevelTesting::WithoutTileTextures _withoutTextures;
		LevelContent _content{false};
		CommonSounds _sounds;
		HeadlessLevel<SoundLevel> _level;
		// These initializers run when the fixture is constructed, before SetUp() changes the
		// preferences, so they hold the values that TearDown() puts back.
		float _master = PreferencesCache::MasterVolume;
		float _sfx = PreferencesCache::SfxVolume;
		float _music = PreferencesCache::MusicVolume;
		std::uint8_t _rumble = PreferencesCache::GamepadRumble;
	};

	TEST_F(LevelHandlerSoundsTest, ASoundAtTheWaterLevelIsMuffledAndOnePixelAboveItIsNot)
	{
		start();
		// Heights grow downwards, so 200 and more is under water and 199 is the last row above it.
		_level.level->_waterLevel = 200.0f;
		_sounds.add("Splash", {440.0});
		Vorn::AudioBuffer* buffer = _sounds.buffer(0);
		auto under = _level.level->PlaySfx(nullptr, "Splash", buffer, Vorn::Vector3f(10.0f, 200.0f, 0.0f), false, 0, 0.8f, 1.5f);
		auto above = _level.level->PlaySfx(nullptr, "Splash", buffer, Vorn::Vector3f(10.0f, 199.0f, 0.0f), false, 0x02, 0.8f, 1.5f);
		ASSERT_NE(under, nullptr);
		ASSERT_NE(above, nullptr);
		EXPECT_EQ(under->lowPass(), 0.05f);
		// Water lowers the pitch as well: 1.05 is 0.7 of the 1.5 asked for.
		EXPECT_FLOAT_EQ(under->pitch(), 1.05f);
		EXPECT_EQ(above->lowPass(), 1.0f);
		EXPECT_EQ(above->pitch(), 1.5f);
		// Gain through the volumes, always at depth 100, looping by bit 1 of the flags.
		EXPECT_FLOAT_EQ(above->gain(), 0.8f * 0.25f);
		EXPECT_EQ(above->position(), Vorn::Vector3f(10.0f, 199.0f, 100.0f));
		EXPECT_TRUE(above->isLooping());
		EXPECT_FALSE(under->isLooping());
		EXPECT_TRUE(above->isPlaying());
		// Looks at the device's sources, since a filter value stored in the player would change
		// nothing if it were not passed on.
		EXPECT_EQ(_device->sources[above->sourceId()].lowPass, 1.0f);
		EXPECT_EQ(_device->sources[under->sourceId()].lowPass, 0.05f);
		EXPECT_EQ(_level.level->_playingSounds.size(), 2u);
		// Without a buffer there is nothing to play, and the result is null, so callers have to
		// check it.
		EXPECT_EQ(_level.level->PlaySfx(nullptr, "None", nullptr, Vorn::Vector3f(), false, 0, 1.0f, 1.0f), nullptr);
	}

	TEST_F(LevelHandlerSoundsTest, AnUnknownCommonSoundPlaysNothingAndVariantsAreDrawnEvenly)
	{
		start();
		// The name has no entry in the metadata. The level answers with null and leaves its list
		// of playing sounds empty.
		EXPECT_EQ(_level.level->PlayCommonSfx("Unknown", Vorn::Vector3f(), 1.0f, 1.0f), nullptr);
		EXPECT_TRUE(_level.level->_playingSounds.empty());

		_sounds.add("Pickup", {300.0, 600.0, 900.0});
		std::map<Vorn::AudioBuffer*, std::int32_t> drawn;
		constexpr std::int32_t Plays = 3000;
		for (std::int32_t i = 0; i < Plays; i++) {
			auto sound = _level.level->PlayCommonSfx("Pickup", Vorn::Vector3f(), 1.0f, 1.0f);
			ASSERT_NE(sound, nullptr);
			drawn[sound->audioBuffer()]++;
			// Stopped and removed at once; otherwise 3000 sounds would pile up in the level's
			// list.
			sound->stop();
			_level.level->_playingSounds.clear();
		}
		ASSERT_EQ(drawn.size(), 3u);
		// For 3000 even draws, each variant is expected 1000 times with a standard deviation of
		// about 26, so the margin of 100 is almost four deviations. A choice that favours one
		// variant clearly would fall outside.
		for (const auto& [buffer, count] : drawn) {
			EXPECT_NEAR(count, Plays / 3, 100) << "each of three variants about a third of the time";
		}
	}

	TEST_F(LevelHandlerSoundsTest, TwoViewsPlaceEachSoundByTheNearestCamera)
	{
		start({1, 2});
		ASSERT_EQ(_level.level->GetViewports().size(), 2u);
		auto& first = *_level.level->GetViewports()[0];
		auto& second = *_level.level->GetViewports()[1];
		// The cameras are placed directly, 900 pixels apart, so that the distances below are easy
		// to follow.
		first._focus = Vorn::Vector2f(100.0f, 100.0f);
		second._focus = Vorn::Vector2f(1000.0f, 100.0f);
		_sounds.add("Bell", {500.0});
		auto sound = _level.level->PlayCommonSfx("Bell", Vorn::Vector3f(1010.0f, 100.0f, 0.0f), 1.0f, 1.0f);
		// With two views the level creates this kind of player, which chooses a view for the
		// sound; the cast goes through the type id.
		auto* splitscreen = static_cast<SplitscreenAudioPlayer*>(sound->CastTo(SplitscreenAudioPlayer::TypeId));
		ASSERT_NE(splitscreen, nullptr);
		// The sound at 1010 is 910 pixels from the first view and 10 from the second.
		EXPECT_EQ(splitscreen->FindNearestViewport(1010.0f, 100.0f), 1);
		// 550 is 450 pixels from both views. A tie keeps the lower index, so the choice is always
		// the same for equal distances.
		EXPECT_EQ(splitscreen->FindNearestViewport(550.0f, 100.0f), 0) << "the first of equally near views";

		// The listener stays at the origin; the sound is heard as 10 pixels right of the second camera.
		_level.level->UpdateAudioListener();
		const Vorn::Vector3f placed = _device->sources[sound->sourceId()].position;
		// The position relative to the second camera is 1010 - 1000 = 10 across and 100 - 100 = 0
		// down, at depth 100. The same conversion as the player's is applied, so the test does not
		// depend on its scale.
		const Vorn::Vector3f expected = Vorn::IAudioPlayer::computePositionBase(*_device, Vorn::Vector3f(10.0f, 0.0f, 100.0f), true, false);
		EXPECT_EQ(placed, expected);
		// When the second camera moves away, the first is nearer.
		second._focus = Vorn::Vector2f(3000.0f, 100.0f);
		// The nearest view is chosen again on each update: the second is now 1990 pixels away and
		// the first 910, so the sound moves over to the first.
		_level.level->UpdateAudioListener();
		EXPECT_EQ(_device->sources[sound->sourceId()].position,
			Vorn::IAudioPlayer::computePositionBase(*_device, Vorn::Vector3f(910.0f, 0.0f, 100.0f), true, false));

		// A view taken away leaves the sound with the views that remain.
		_level.level->RemoveViewport(_level.level->GetPlayers()[0]);
		EXPECT_EQ(splitscreen->GetViewports().size(), 1u);
		// Indices refer to the views that remain, so the former second view is now number 0.
		EXPECT_EQ(splitscreen->FindNearestViewport(0.0f, 0.0f), 0);
	}

	TEST_F(LevelHandlerSoundsTest, MusicResumesUnlessReloadedAndAnEmptyPathSilencesIt)
	{
		writeMusic("theme.wav");
		writeMusic("boss.wav");
		start();
		// The result is true when a track is started, and false when it is resumed or nothing
		// plays. The second argument also makes the path the level's default, and the third starts
		// a path anew even if it is the current one.
		EXPECT_TRUE(_level.level->BeginPlayMusic("theme.wav", true, false));
		Vorn::AudioStreamPlayer* music = _level.level->_music.get();
		ASSERT_NE(music, nullptr);
		EXPECT_TRUE(music->isPlaying());
		EXPECT_TRUE(music->isLooping());
		// The music is placed relative to the listener, so its loudness does not change with the
		// camera.
		EXPECT_TRUE(music->isSourceRelative());
		EXPECT_FLOAT_EQ(music->gain(), 0.5f * 0.8f);
		EXPECT_EQ(Testing::str(_level.level->_musicDefaultPath), "theme.wav");

		music->pause();
		// The path is the current one and no reload is asked for, so the paused player goes on
		// from where it stopped.
		EXPECT_FALSE(_level.level->BeginPlayMusic("theme.wav", false, false));
		EXPECT_EQ(_level.level->_music.get(), music) << "resumed, not restarted";
		EXPECT_TRUE(music->isPlaying());

		EXPECT_TRUE(_level.level->BeginPlayMusic("theme.wav", false, true));
		// The pointer is not compared with `music`: the earlier player may be gone, and a new one
		// could be given the same address.
		EXPECT_NE(_level.level->_music, nullptr);
		EXPECT_TRUE(_level.level->_music->isPlaying()) << "started again from the beginning";

		// Changes the current path but not the default, because the second argument is false.
		EXPECT_TRUE(_level.level->BeginPlayMusic("boss.wav", false, false));
		EXPECT_EQ(Testing::str(_level.level->_musicCurrentPath), "boss.wav");
		EXPECT_EQ(Testing::str(_level.level->_musicDefaultPath), "theme.wav");

		// An empty path releases the player, where a pause would keep it.
		EXPECT_FALSE(_level.level->BeginPlayMusic("", false, false));
		EXPECT_EQ(_level.level->_music, nullptr);
		// A file that is not there: silent, and the path is not tried again without a reload.
		EXPECT_FALSE(_level.level->BeginPlayMusic("missing.wav", false, false));
		EXPECT_EQ(_level.level->_music, nullptr);
		EXPECT_EQ(Testing::str(_level.level->_musicCurrentPath), "missing.wav");
	}

	TEST_F(LevelHandlerSoundsTest, ASugarRushReplacesTheMusicUntilItEnds)
	{
		writeMusic("theme.wav");
		start();
		// The rush needs running music to pause, so that the end of the rush has something to
		// resume.
		ASSERT_TRUE(_level.level->BeginPlayMusic("theme.wav", true, false));
		Player* player = _level.level->GetPlayers()[0];
		// Without the sound nothing happens.
		_level.level->ActivateSugarRush(player);
		EXPECT_EQ(_level.level->_sugarRushMusic, nullptr);

		_sounds.add("SugarRush", {660.0});
		_level.level->ActivateSugarRush(player);
		// The copy keeps this player alive to the end of the test, so a later rush cannot get the
		// same address and the comparison of the two is reliable.
		auto rush = _level.level->_sugarRushMusic;
		ASSERT_NE(rush, nullptr);
		EXPECT_TRUE(rush->isPlaying());
		EXPECT_TRUE(rush->isSourceRelative());
		// The rush is a common sound but follows the music volume: 0.5 * 0.8 = 0.4 instead of the
		// 0.25 of sound effects.
		EXPECT_FLOAT_EQ(rush->gain(), 0.5f * 0.8f);
		// The music is paused and not released, which lets it continue when the rush ends.
		EXPECT_TRUE(_level.level->_music->isPaused());
		// While it plays, another rush changes nothing.
		_level.level->ActivateSugarRush(player);
		EXPECT_EQ(_level.level->_sugarRushMusic, rush);

		// Once it ended, the frame releases it and the music plays again; a new rush starts anew.
		rush->stop();
		// The end of the rush is noticed at the beginning of a frame; until then the level still
		// holds the stopped player.
		_level.level->OnBeginFrame();
		EXPECT_EQ(_level.level->_sugarRushMusic, nullptr);
		EXPECT_TRUE(_level.level->_music->isPlaying());
		_level.level->ActivateSugarRush(player);
		EXPECT_NE(_level.level->_sugarRushMusic, nullptr);
		EXPECT_NE(_level.level->_sugarRushMusic, rush);
		// Music asked for meanwhile stops the rush.
		_level.level->BeginPlayMusic("theme.wav", false, false);
		// The stopped rush is still held here, since no frame has run to release it.
		EXPECT_FALSE(_level.level->_sugarRushMusic->isPlaying());
	}

	// Adds gamepads that the test plugs in and whose rumble calls are recorded, and bindings that
	// decide which pad belongs to the player.
	class LevelHandlerRumbleTest : public LevelHandlerSoundsTest
	{
	protected:
		/** Binds player 0's actions to keys only, or its Fire action to gamepad `gamepad` too. */
		static void bind(std::int32_t gamepad, Zelk2::PlayerAction action = Zelk2::PlayerAction::Fire)
		{
			// Earlier bindings are cleared first, because the mappings are shared state that
			// outlives a test. Each action gets a key of its own, from 40 upwards.
			for (std::int32_t a = 0; a < Zelk2::UI::ControlScheme::PlayerActionsCount; a++) {
				auto& mappings = Zelk2::UI::ControlScheme::GetMappings(0, Zelk2::PlayerAction(a));
				mappings.clear();
				mappings.push_back(Zelk2::UI::MappingTarget{std::uint32_t(40 + a)});
			}
			if (gamepad >= 0) {
				// The top bit marks a gamepad, the bits from 16 up hold its number and the low
				// bits the button, here 0. Gamepad 1 gives 0x80010000. A negative number leaves
				// the keys alone.
				Zelk2::UI::ControlScheme::GetMappings(0, action).push_back(Zelk2::UI::MappingTarget{0x80000000u | std::uint32_t(gamepad) << 16 | 0u});
			}
		}

		TestInputManager _input;
	};

	TEST_F(LevelHandlerRumbleTest, TheBuiltInEffectsAreRegisteredOnceWithTheirKeyframes)
	{
		start();
		const LevelHandler::RumbleDescription* warp = _level.level->FindRumbleEffect("Warp");
		ASSERT_NE(warp, nullptr);
		ASSERT_EQ(warp->Keyframes.size(), 7u);
		// Times are counted in frames: the second keyframe is reached 6 frames after the start.
		EXPECT_EQ(warp->Keyframes[1].Time, 6.0f);
		EXPECT_EQ(warp->Keyframes[1].LowFrequency, 0.3f);
		EXPECT_EQ(warp->Keyframes[1].LeftTrigger, 0.04f);
		const LevelHandler::RumbleDescription* shake = _level.level->FindRumbleEffect("Shake");
		ASSERT_NE(shake, nullptr);
		EXPECT_EQ(shake->Keyframes.size(), 4u);
		// Creating an effect under a name in use returns null, so code that registers effects must
		// check the result before adding keyframes to it.
		for (const char* name : {"BreakTile", "Hurt", "Die", "Land", "Spring", "Fire", "FireWeak"}) {
			EXPECT_NE(_level.level->FindRumbleEffect(name), nullptr) << name;
			EXPECT_EQ(_level.level->CreateRumbleEffect(name), nullptr) << "a name that exists keeps its keyframes";
		}
		EXPECT_EQ(_level.level->FindRumbleEffect("Nothing"), nullptr);
	}

	TEST_F(LevelHandlerRumbleTest, HurtTwiceWithinItsTwelveFramesPlaysOnce)
	{
		start();
		// The pad must be connected and bound before an effect is started, since that is when its
		// slot is looked up.
		_input.plug(0);
		bind(0);
		Player* player = _level.level->GetPlayers()[0];
		_level.level->PlayerExecuteRumble(player, "Hurt");
		_level.runFrames(5);
		_level.level->PlayerExecuteRumble(player, "Hurt");
		ASSERT_EQ(_level.level->_activeRumbles.size(), 1u);
		EXPECT_EQ(_level.level->_activeRumbles[0].Elapsed, 5.0f) << "the first goes on, the second is not mixed in";
		// 5 + 8 = 13 frames are past the twelve of the effect. Had the second call started it
		// again, only 8 would have passed and it would still be active.
		_level.runFrames(8);
		EXPECT_TRUE(_level.level->_activeRumbles.empty());
		_level.level->PlayerExecuteRumble(player, "Unknown");
		EXPECT_TRUE(_level.level->_activeRumbles.empty());
	}

	TEST_F(LevelHandlerRumbleTest, ALevelLeftWhileAPadRumblesStopsEveryPad)
	{
		start();
		_input.plug(0);
		bind(0);
		_level.level->PlayerExecuteRumble(_level.level->GetPlayers()[0], "Die");
		_level.runFrames(2);
		// Forgets what the running effect sent, so that the calls counted below come from the
		// destruction of the level.
		_input.rumbles.clear();
		_level.level.reset();
		// Both motors and both triggers of all six slots, for no time at no strength.
		ASSERT_EQ(_input.rumbles.size(), 12u);
		for (std::size_t i = 0; i < _input.rumbles.size(); i++) {
			const TestInputManager::Rumble& rumble = _input.rumbles[i];
			EXPECT_EQ(rumble.slot, int(i / 2));
			EXPECT_EQ(rumble.triggers, i % 2 == 1);
			EXPECT_EQ(rumble.low, 0.0f);
			EXPECT_EQ(rumble.high, 0.0f);
			EXPECT_EQ(rumble.durationMs, 0u);
		}

		// A level without a running effect leaves the pads alone.
		_level.level = Zelk2::IScreenHandler::Create<SoundLevel>(&_level.root);
		start();
		_level.level.reset();
		// Still the 12 calls of the first level; this one added none.
		EXPECT_EQ(_input.rumbles.size(), 12u);
	}

	TEST_F(LevelHandlerRumbleTest, APlayerOnTheKeyboardOnlyGetsNoRumble)
	{
		start();
		// The pad is connected, so the missing rumble can come only from the bindings, and later
		// from the preference.
		_input.plug(0);
		Player* player = _level.level->GetPlayers()[0];
		// A pad bound beyond the movement and action bindings does not count.
		bind(0, Zelk2::PlayerAction::SwitchToWeapon1);
		_level.level->PlayerExecuteRumble(player, "Hurt");
		EXPECT_TRUE(_level.level->_activeRumbles.empty());
		// Nor does any pad with rumble turned off.
		bind(0);
		// The preference has three levels: 0 is off, 1 is reduced and 2, which SetUp() chooses, is
		// full strength.
		PreferencesCache::GamepadRumble = 0;
		_level.level->PlayerExecuteRumble(player, "Hurt");
		EXPECT_TRUE(_level.level->_activeRumbles.empty());
	}

	TEST_F(LevelHandlerRumbleTest, TheBoundPadCountsTheConnectedPadsAsTheInputDoes)
	{
		start();
		// Pads at slots 0 and 3: gamepad 1 of the bindings is the one at slot 3, which the player plays with.
		_input.plug(0);
		// The slot numbers have a gap on purpose: if the number in the binding were taken for the
		// slot, the effect would go to slot 1, where no pad is.
		_input.plug(3);
		bind(1);
		Player* player = _level.level->GetPlayers()[0];
		_level.level->PlayerExecuteRumble(player, "BreakTile");
		ASSERT_EQ(_level.level->_activeRumbles.size(), 1u);
		EXPECT_EQ(_level.level->_activeRumbles[0].GamepadSlot, 3);
		// Reduced rumble: a strength of 1.0 goes out as 0.666, to that pad.
		PreferencesCache::GamepadRumble = 1;
		// Starting an effect only records it; the strengths go out to the pad when a frame runs.
		_level.runFrames(1);
		ASSERT_FALSE(_input.rumbles.empty());
		EXPECT_EQ(_input.rumbles[0].slot, 3);
		EXPECT_FLOAT_EQ(_input.rumbles[0].low, 0.666f);
		// A third pad that is not connected rumbles nothing.
		_level.level->_activeRumbles.clear();
		// With two pads connected, the numbers 0 and 1 have a slot and 2 has none. The earlier
		// effect was cleared because it would still be in the list.
		bind(2);
		_level.level->PlayerExecuteRumble(player, "BreakTile");
		EXPECT_TRUE(_level.level->_activeRumbles.empty());
	}

	TEST(LevelSoundOutputTest, AMuffledSoundLosesItsHighFrequenciesThroughOpenAL)
	{
		// Selected before the loopback device is made, so that the test does not need sound
		// hardware.
		AudioTesting::UseNullOpenAlOutput();
		AudioTesting::LoopbackAudio audio;
		// Some OpenAL installations cannot open a loopback device. The test is then skipped, as
		// nothing could be measured.
		if (audio.device().alcDevice() == nullptr) {
			ZELK2_SKIP_WITHOUT("OpenAL has no loopback device");
		}
		LevelTesting::WithoutTileTextures withoutTextures;
		LevelContent content(false);
		content.writeLevel("tests/hear", LevelTesting::textLevel({"....", ".S..", "####"}));
		HeadlessLevel<SoundLevel> level;
		ASSERT_TRUE(level.level->Initialize(LevelTesting::levelRecord("tests/hear")));
		// The two heights compared are 99 and 100, one pixel apart, so the distance to the
		// listener cannot explain a clear difference in loudness.
		level.level->_waterLevel = 100.0f;
		// The tone is high because a low-pass filter weakens high frequencies most. It lasts one
		// second, much longer than the 480 + 4800 frames rendered, so it does not end during the
		// measurement.
		const std::unique_ptr<Vorn::AudioBuffer> tone = AudioTesting::MakeToneBuffer(6000.0, 48000, 48000, 0.5);
		const auto loudness = [&](float y) {
			auto sound = level.level->PlaySfx(nullptr, "Tone", tone.get(), Vorn::Vector3f(0.0f, y, 0.0f), true, 0, 1.0f, 1.0f);
			// The first 480 frames are rendered and thrown away, so that the onset of the sound
			// does not enter the measurement.
			audio.Render(480);
			const std::vector<float> mixed = audio.Render(4800);
			// Stops the tone before the next measurement, which would otherwise hear both.
			sound->stop();
			return AudioTesting::Rms(mixed.data(), mixed.size());
		};
		const double clear = loudness(99.0f);
		const double muffled = loudness(100.0f);
		// Shows that the unmuffled tone is heard at all; between two silences the comparison below
		// would say nothing.
		EXPECT_GT(clear, 0.01);
		EXPECT_LT(muffled, clear * 0.5) << "a 6 kHz tone under water";
	}
	TEST_F(LevelHandlerSoundsTest, PausingInASugarRushPlaysTheQuietMusicAndResumingTurnsBack)
	{
		writeMusic("theme.wav");
		start();
		ASSERT_TRUE(_level.level->BeginPlayMusic("theme.wav", true, false));
		_sounds.add("SugarRush", {660.0});
		_level.level->ActivateSugarRush(_level.level->GetPlayers()[0]);
		auto rush = _level.level->_sugarRushMusic;
		ASSERT_NE(rush, nullptr);
		// The pointer stays usable to the end: pausing and resuming change the state of this
		// player and do not replace it.
		Vorn::AudioStreamPlayer* music = _level.level->_music.get();
		ASSERT_TRUE(music->isPaused());

		// Pausing swaps the two: the rush stops where it is, and the music takes over at a tenth
		// of its gain, 0.1 * 0.4 = 0.04.
		_level.level->PauseGame();
		EXPECT_TRUE(rush->isPaused());
		EXPECT_TRUE(music->isPlaying());
		EXPECT_FLOAT_EQ(music->gain(), 0.1f * 0.5f * 0.8f);
		// With updates of the root node disabled, the nodes below it stand still while the game is
		// paused.
		EXPECT_FALSE(_level.level->GetRootNode()->IsUpdateEnabled());

		_level.level->ResumeGame();
		EXPECT_TRUE(rush->isPlaying());
		EXPECT_TRUE(music->isPaused());
		// The full gain is restored although the music is paused again; otherwise it would come
		// back at a tenth when the rush ends.
		EXPECT_FLOAT_EQ(music->gain(), 0.5f * 0.8f);
		EXPECT_TRUE(_level.level->GetRootNode()->IsUpdateEnabled());
	}
}
