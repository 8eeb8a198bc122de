// The HUD of a running level, headless: the texts it shows, the weapon icons, the clocks of the
// level text, the counters, the boss bar and the level transition, the touch controls' layout and
// hit tests, and the weapon wheel's opening, choice, closing, sounds and arcs. In a window, in both
// builds, on the queue it fills: where the level text slides, and the frame rate and performance
// overlay of each metrics setting.

#include "../LevelHandler/LevelTestSupport.h"
#include "../Resources/Fixtures/MetadataWriter.h"
#include "../Resources/ImageFileTestSupport.h"
#include "CanvasTestSupport.h"

#include <Support/TestSupport.h>
#include <Vorn/FrameStatistics.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/Graphics/Viewport.h>
#include <Vorn/Input/InputEvents.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/PlayerAction.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/HUD.h>
#include <Zelk2/UI/HUDContent.h>
#include <Zelk2/UI/InGameConsole.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using Zelk2::LevelHandler;
using Zelk2::PlayerAction;
using Zelk2::PreferencesCache;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::WeaponType;
using Zelk2::UI::HUD;

namespace
{
	// A shift is defined just for action values below 32, so one 32-bit mask is the limit. The
	// touch tests OR several of these together to state a combined press, such as Down with
	// Buttstomp.
	constexpr std::uint32_t bit(PlayerAction action)
	{
		return 1u << std::uint32_t(action);
	}

	/** The HUD with what its tests set by hand: the font it draws with and the level text's clock. */
	class OpenHud : public HUD
	{
	public:
		using HUD::HUD;
		using HUD::_levelTextTime;
		using HUD::_smallFont;
	};

	/**
		A level whose ChangeWeapon is held as the test says, from a gamepad or a keyboard, whose boss
		health the test sets, and which writes down the sounds its actors play.
	*/
	class HudLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		std::unique_ptr<HUD> CreateHUD() override
		{
			// The drawing fixture casts the level's HUD to OpenHud with a static_cast, which is
			// valid because this factory makes that type. Return another type here and that cast
			// breaks.
			return std::make_unique<OpenHud>(this);
		}
		std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfx(Zelk2::Actors::ActorBase* self, Haxel::Containers::StringView identifier,
			Vorn::AudioBuffer* buffer, const Vorn::Vector3f& pos, bool sourceRelative, std::uint32_t flags, float gain, float pitch) override
		{
			// Noted before the base call, so the identifier is recorded whatever the base then
			// does with the sound.
			sounds.push_back(Testing::str(identifier));
			return LevelHandler::PlaySfx(self, identifier, buffer, pos, sourceRelative, flags, gain, pitch);
		}

		bool IsActionPressedEx(Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad) override
		{
			// ChangeWeapon never reaches the base: includeGamepads is ignored for it, and
			// isGamepad is written even while the button is up. Other actions keep the level's own
			// answer.
			if (action == PlayerAction::ChangeWeapon) {
				isGamepad = changeWeaponFromGamepad;
				return changeWeaponHeld;
			}
			return LevelHandler::IsActionPressedEx(player, action, includeGamepads, isGamepad);
		}
		bool GetBossHealth(std::int32_t& health, std::int32_t& maxHealth) override
		{
			// Both values are written even when no boss is active; the return value alone says
			// whether they count.
			health = bossHealth;
			maxHealth = bossMaxHealth;
			return bossActive;
		}

		bool changeWeaponHeld = false;
		bool changeWeaponFromGamepad = true;
		bool bossActive = false;
		std::int32_t bossHealth = 0;
		std::int32_t bossMaxHealth = 0;
		std::vector<std::string> sounds;
	};

	/** The HUD's metadata with the wheel's texture, and the character's with the sound of a wheel choice that failed. */
	void writeHudContent(const ContentTesting::ContentFolder& folder)
	{
		// The wheel's texture: the wheel draws its meshes from it (headless: no texture, no draw).
		ImageFileTesting::Aura aura;
		aura.frameWidth = 8;
		aura.frameHeight = 2;
		aura.columns = 1;
		aura.rows = 1;
		aura.frameCount = 1;
		// One frame of 8 × 2 in a grid of 1 × 1 needs 8 · 2 = 16 pixels. If the frame or the grid
		// grows, this count has to grow with it.
		aura.pixels.assign(16, 5);
		folder.Write("Animations/UI/hud_wheel.aura", aura.bytes());
		Fixtures::MetadataFile metadata;
		// The path is relative to the Animations folder, where the texture was written just above,
		// so the two have to be changed together.
		metadata.animations.push_back({"WheelTexture", std::string("\"UI/hud_wheel.aura\""), {}, {}, {}, {}, {}, {}, std::string("[ 80 ]")});
		folder.Write("Metadata/UI/HUD.res", Fixtures::MetadataWriter::Write(metadata));
		Fixtures::MetadataFile character;
		character.boundingBox = "[16, 16]";
		// The key is the identifier that HudLevel::PlaySfx notes and that the wheel tests compare
		// with, not the name of the wave file.
		character.sounds = {{"ChangeWeapon", "[\"Weapon/change.wav\"]"}};
		folder.Write("Metadata/Interactive/PlayerZelk.res", Fixtures::MetadataWriter::Write(character));
	}

	// One finger, with x and y as shares of the view from 0 to 1, which is why callers divide
	// pixels by 640 and 360. The id goes into both the event and its pointer; a Move or an Up has
	// to carry the id that the finger's Down had.
	Vorn::TouchEvent touch(Vorn::TouchEventType type, std::int32_t id, float x, float y)
	{
		Vorn::TouchEvent event;
		event.type = type;
		event.count = 1;
		event.actionIndex = id;
		event.pointers[0] = Vorn::TouchEvent::Pointer{id, x, y, 1.0f};
		return event;
	}

	// Runs a small level without a window and drives its HUD directly, frame by frame. The hud and
	// player pointers are borrowed from the level and are valid as long as _level holds it.
	class HUDTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The preferences are static and outlive a test, so they are set to known values here,
			// before the level starts and its HUD is made.
			PreferencesCache::ResetTouchControls();
			PreferencesCache::TouchJoystick = false;
			PreferencesCache::WeaponWheel = 1;
			PreferencesCache::ShowAllWeaponWheelSlots = false;
			writeHudContent(_content.folder());
			_content.writeLevel("tests/hud", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			// The content has to be written before this, since the level is looked up under the
			// same name, tests/hud, when it starts.
			ASSERT_TRUE(_level.start(levelRecord("tests/hud", {1})));
			_level.level->OnInitializeViewport(640, 360);
			hud = _level.level->GetHUD();
			ASSERT_NE(hud, nullptr);
			player = _level.level->GetPlayers()[0];
			// The tests work out their touch points for a view of 640 × 360, so the HUD is given
			// just that size.
			hud->ViewSize = Vorn::Vector2i(640, 360);
		}
		void TearDown() override
		{
			PreferencesCache::ResetTouchControls();
			PreferencesCache::TouchJoystick = false;
			PreferencesCache::ShowAllWeaponWheelSlots = false;
		}

		/** The wheel of the first player: frames of update, and a draw of its choice with the stick at (x, y). */
		void wheelFrames(std::int32_t frames, float x = 0.0f, float y = 0.0f)
		{
			for (std::int32_t i = 0; i < frames; i++) {
				// The update runs before the stick is set and the choice drawn. On the frame of a
				// release it therefore works with the highlight that the draw of the frame before
				// left behind, which is why tests hold the button for some frames first.
				hud->UpdateWeaponWheel(1.0f, player, 0);
				// Taken by reference, so that the axes written below land in the level's own
				// input, where the draw finds them.
				LevelHandler::PlayerInput& input = _level.level->GetPlayerInput(0);
				input.Axes[0] = x;
				input.Axes[1] = y;
				hud->DrawWeaponWheel(player, 0, Vorn::Rectf(0.0f, 0.0f, 640.0f, 360.0f));
			}
		}

		void giveWeapons(std::initializer_list<WeaponType> weapons)
		{
			// Emptied first, so that the number of loaded weapons, and with it the wheel's slots,
			// depends on the list alone.
			for (std::uint16_t& ammo : player->_inventory.weaponAmmo) {
				ammo = 0;
			}
			for (WeaponType weapon : weapons) {
				// 0xFFFF is the unlimited value, shown as ∞. In 0x0A00 the high byte counts: 2560
				// / 256 = 10 shots.
				player->_inventory.weaponAmmo[std::size_t(weapon)] = (weapon == WeaponType::Blaster ? 0xFFFF : 0x0A00);
			}
			// The tests for the next weapon need a known start: from Blaster, a short press leads
			// to the next loaded one.
			player->_currentWeapon = WeaponType::Blaster;
		}

		HudLevel& level()
		{
			return *_level.level;
		}

		// Declared before the level, so it is destroyed after it: the content is still there while
		// the level goes down.
		LevelContent _content;
		HeadlessLevel<HudLevel> _level;
		HUD* hud = nullptr;
		Player* player = nullptr;
	};
}

TEST(HUDTextTest, ScoreLivesAndAmmoAreShownAsTheirCountersSay)
{
	EXPECT_EQ(std::string(HUD::ScoreText(1234).data()), "00001234");
	// Eight digits are a minimum width, not a limit: 1234 is padded with zeros, while nine digits
	// are shown in full.
	EXPECT_EQ(std::string(HUD::ScoreText(123456789).data()), "123456789");
	EXPECT_EQ(std::string(HUD::LivesText(3).data()), "x3");
	EXPECT_EQ(std::string(HUD::LivesText(254).data()), "x254");
	// The three bytes are ∞ in UTF-8. A count of 254 is still written as a number, 300 no longer.
	EXPECT_EQ(std::string(HUD::LivesText(300).data()), "x\xE2\x88\x9E");
	EXPECT_EQ(std::string(HUD::AmmoText(0xFFFF).data()), "x\xE2\x88\x9E");
	EXPECT_EQ(std::string(HUD::AmmoText(0x0A00).data()), "x10");
	// The shown count is the high byte, so 0x00FF = 255 falls short of one whole shot, 256, and
	// reads as 0.
	EXPECT_EQ(std::string(HUD::AmmoText(0x00FF).data()), "x0");
}

TEST_F(HUDTest, WeaponIconsFollowTheCharacterTheUpgradeAndTheWater)
{
	// What goes in is the character, the weapon, its upgrade and the water; what is expected is
	// the icon's animation and the offset (dx, dy) that the call adds to the position it is given.
	struct Case
	{
		PlayerType type;
		WeaponType weapon;
		bool upgraded;
		bool inWater;
		std::int32_t icon;
		float dx, dy;
	};
	// The two Toaster rows keep the causes apart: in water without the upgrade it is 47, upgraded
	// on land 27. The Blaster rows show the icon following the character, and Seeker, TNT and
	// Electro have an offset to the right.
	const Case cases[] = {
		{PlayerType::Zelk, WeaponType::Blaster, false, false, 0, 0, 0},
		{PlayerType::Brix, WeaponType::Blaster, false, false, 1, 0, 0},
		{PlayerType::Ivra, WeaponType::Blaster, true, false, 22, 0, 0},
		{PlayerType::Zelk, WeaponType::Seeker, false, false, 5, 2, 0},
		{PlayerType::Zelk, WeaponType::Toaster, false, true, 47, 0, 2},
		{PlayerType::Zelk, WeaponType::Toaster, true, false, 27, 0, 0},
		{PlayerType::Zelk, WeaponType::TNT, true, false, 28, 2, 0},
		{PlayerType::Zelk, WeaponType::Electro, false, false, 10, 6, 0},
		{PlayerType::Zelk, WeaponType::Thunderbolt, true, false, 31, 0, 0},
	};
	for (const Case& c : cases) {
		player->_playerType = c.type;
		player->_inWater = c.inWater;
		// The player is shared by all rows, so each row writes the type, the water and its own
		// weapon's upgrade anew.
		player->_inventory.weaponUpgrades[std::size_t(c.weapon)] = (c.upgraded ? 1 : 0);
		// Made anew for each row: the call changes it in place, and a kept one would add up the
		// offsets.
		Vorn::Vector2f position(100.0f, 50.0f);
		EXPECT_EQ(HUD::GetWeaponIconAnimation(player, std::uint8_t(c.weapon), position), c.icon) << std::int32_t(c.weapon);
		EXPECT_EQ(position.X, 100.0f + c.dx);
		EXPECT_EQ(position.Y, 50.0f + c.dy);
	}
}

TEST_F(HUDTest, TheLevelTextRestartsOnlyForANewTextAndGoesAfter550Frames)
{
	hud->ShowLevelText("Hello");
	for (std::int32_t i = 0; i < 120; i++) {
		hud->OnUpdate(1.0f);
	}
	// Showing the same text again must not restart the banner, and neither must an empty text;
	// both leave the clock at 120. A different text sets it to 0.
	hud->ShowLevelText("Hello");
	EXPECT_EQ(hud->GetLevelTextTime(), 120.0f);
	hud->ShowLevelText("");
	EXPECT_EQ(hud->GetLevelTextTime(), 120.0f);
	hud->ShowLevelText("Other");
	EXPECT_EQ(hud->GetLevelTextTime(), 0.0f);

	// The banner's last frame is drawn past 550; the draw step then clears it.
	for (std::int32_t i = 0; i < 551; i++) {
		hud->OnUpdate(1.0f);
	}
	std::int32_t charOffset = 0;
	hud->DrawLevelText(charOffset);
	// -1 stands for no text at all, as 0 is already the first frame of a new one.
	EXPECT_EQ(hud->GetLevelTextTime(), -1.0f);
	EXPECT_TRUE(hud->GetLevelText().empty());
}

TEST_F(HUDTest, CoinAndGemCountersShowFor240FramesAndPushEachOtherOut)
{
	hud->ShowCoins(5);
	EXPECT_EQ(hud->GetCoinsTime(), 0.0f);
	for (std::int32_t i = 0; i < 100; i++) {
		hud->OnUpdate(1.0f);
	}
	hud->ShowCoins(6);
	// At 100 the counter is past its entry, so it goes back to 60 rather than 0: it stays in view
	// and doesn't come in a second time.
	EXPECT_EQ(hud->GetCoinsTime(), 60.0f) << "a counter shown again goes back to its full view";

	hud->ShowGems(2, 3);
	EXPECT_EQ(hud->GetGemsTime(), 0.0f);
	// A counter's last stretch runs from 180 to 240. The coin counter is moved from 60 straight to
	// 180, so it leaves while the gems come in.
	EXPECT_EQ(hud->GetCoinsTime(), 180.0f) << "the shown coin counter starts to fade";
	for (std::int32_t i = 0; i < 30; i++) {
		hud->OnUpdate(1.0f);
	}
	hud->ShowGems(2, 4);
	// 30 more frames have brought the coin clock to 180 + 30 = 210, inside the fade, so the next
	// gem display doesn't send it back to 180 but ends it.
	EXPECT_EQ(hud->GetCoinsTime(), -1.0f) << "a counter already fading is hidden at once";
	hud->ShowCoins(7);
	// A hidden counter has no view to return to, so it starts from 0 again, and now the gem
	// counter is the one sent to 180.
	EXPECT_EQ(hud->GetCoinsTime(), 0.0f);
	EXPECT_EQ(hud->GetGemsTime(), 180.0f);

	for (std::int32_t i = 0; i < 241; i++) {
		hud->OnUpdate(1.0f);
	}
	std::int32_t charOffset = 0;
	// The updates have carried the gem clock to 180 + 241 = 421, past 240; it is the draw step
	// that sets it to -1, as with the level text.
	hud->DrawGems(Vorn::Rectf(0.0f, 0.0f, 640.0f, 360.0f), charOffset);
	EXPECT_EQ(hud->GetGemsTime(), -1.0f);
}

TEST_F(HUDTest, TheBossBarSlidesInOver60FramesAndAnEmptyMaximumDrawsAnEmptyBar)
{
	level().bossActive = true;
	level().bossHealth = 5;
	level().bossMaxHealth = 0;
	for (std::int32_t i = 0; i < 30; i++) {
		hud->OnUpdate(1.0f);
	}
	EXPECT_EQ(hud->GetBossHealthBarTime(), 30.0f);
	// No share of nothing: drawing the bar of a boss without maximum health is safe (UBSan watches the conversions).
	hud->DrawBossHealthBar(Vorn::Rectf(0.0f, 0.0f, 640.0f, 360.0f));
	for (std::int32_t i = 0; i < 40; i++) {
		hud->OnUpdate(1.0f);
	}
	// 30 + 40 updates would make 70, but the clock stops at 60, where the bar is fully in.
	EXPECT_EQ(hud->GetBossHealthBarTime(), 60.0f);
	level().bossActive = false;
	hud->OnUpdate(1.0f);
	// Without a boss a single update takes the clock from 60 to 0; the bar doesn't slide back out.
	EXPECT_EQ(hud->GetBossHealthBarTime(), 0.0f);
}

TEST_F(HUDTest, FadeInOpensIn40FramesAndFadeOutStaysBlack)
{
	// A started level's HUD is already opening; no call is needed to begin the fade in.
	EXPECT_EQ(hud->GetTransitionState(), HUD::TransitionState::FadeIn);
	for (std::int32_t i = 0; i < 39; i++) {
		hud->OnUpdate(1.0f);
	}
	EXPECT_EQ(hud->GetTransitionState(), HUD::TransitionState::FadeIn);
	hud->OnUpdate(1.0f);
	EXPECT_EQ(hud->GetTransitionState(), HUD::TransitionState::None);

	hud->BeginFadeOut(10.0f);
	EXPECT_EQ(hud->GetTransitionState(), HUD::TransitionState::WaitForFadeOut);
	for (std::int32_t i = 0; i < 10; i++) {
		hud->OnUpdate(1.0f);
	}
	EXPECT_EQ(hud->GetTransitionState(), HUD::TransitionState::FadeOut);
	// The ten updates use up the delay given to BeginFadeOut and nothing more, so the fade has
	// just begun and its time is still the full 1.
	EXPECT_EQ(hud->GetTransitionTime(), 1.0f);
	for (std::int32_t i = 0; i < 100; i++) {
		hud->OnUpdate(1.0f);
	}
	// The time stops at 0 and the state doesn't fall back to None, or the finished level would
	// come into view again.
	EXPECT_EQ(hud->GetTransitionState(), HUD::TransitionState::FadeOut);
	EXPECT_EQ(hud->GetTransitionTime(), 0.0f);
}

TEST_F(HUDTest, TheDefaultTouchLayoutHasItsSizesAndPlaces)
{
	const HUD::TouchButtonInfo& dpad = hud->GetTouchButton(0);
	EXPECT_EQ(dpad.Width, 133.0f);
	// A third of 133 is 44.33, rounded to 44, so the zone is 32 + 44 = 76 wide.
	EXPECT_EQ(hud->GetTouchButton(3).Width, 32.0f + 44.0f) << "the overhang E = 32 plus a third of the d-pad";
	// The overhang lies outside the picture: the zone starts at 7 - 32 = -25, beyond the screen's
	// edge, so a thumb at the very edge still presses it.
	EXPECT_EQ(hud->GetTouchButton(3).X, 7.0f - 32.0f);
	for (std::int32_t i = 5; i <= 7; i++) {
		EXPECT_EQ(hud->GetTouchButton(i).Width, 62.0f) << i;
	}
	for (std::int32_t i = 8; i <= 10; i++) {
		EXPECT_EQ(hud->GetTouchButton(i).Width, 35.0f) << i;
	}
	// Half the width of the d-pad: 133 / 2 = 66.5.
	EXPECT_EQ(hud->GetJoystickRadius(), 66.5f);

	// In 640 × 360 the d-pad's picture covers x 7 to 140, y 191 to 324: its corners press, one pixel out does not.
	std::uint32_t actions = 0;
	Vorn::Vector2f joystick;
	// Puts one finger down at a point given in pixels, notes the actions it pressed and lifts it
	// again, so that no check leaves a press behind for the next one.
	auto pressesAt = [&](float x, float y) {
		actions = 0;
		hud->HandleTouchEvent(touch(Vorn::TouchEventType::Down, 1, x / 640.0f, y / 360.0f), actions, joystick);
		// Copied before the finger goes up, because the Up event clears the same mask.
		const std::uint32_t pressed = actions;
		hud->HandleTouchEvent(touch(Vorn::TouchEventType::Up, 1, x / 640.0f, y / 360.0f), actions, joystick);
		EXPECT_EQ(actions, 0u) << "lifting the finger releases everything";
		return pressed;
	};
	EXPECT_EQ(pressesAt(70.0f, 323.0f), bit(PlayerAction::Down) | bit(PlayerAction::Buttstomp)) << "the lower edge stomps";
	EXPECT_EQ(pressesAt(70.0f, 195.0f), bit(PlayerAction::Up));
	EXPECT_EQ(pressesAt(10.0f, 195.0f), bit(PlayerAction::Up) | bit(PlayerAction::Left)) << "a corner presses two directions";
	EXPECT_EQ(pressesAt(16.0f, 16.0f), bit(PlayerAction::Console)) << "the invisible console zone is pressable";
	EXPECT_EQ(pressesAt(300.0f, 100.0f), 0u);
	// No update has run since the last touch, so the timer hasn't begun to count down.
	EXPECT_FLOAT_EQ(hud->GetTouchButtonsTimer(), HUD::TouchShownFrames);

	// The d-pad's picture ends at 7 + 133 = 140, so the free area starts 8.2 to the right of it.
	// On the other side it ends 7.92 before Fire, whose left edge is 138 + 62 = 200 in from the
	// right.
	const Vorn::Rectf free = hud->GetTouchFreeRect();
	EXPECT_FLOAT_EQ(free.X, 148.2f);
	EXPECT_FLOAT_EQ(640.0f - (free.X + free.W), 207.92f);
}

TEST_F(HUDTest, SlidingPressesTheZonesMadeForItAndTheOthersOnlyWhileSwimmingOrFlying)
{
	// The handler changes this mask in place from event to event, so it is not cleared between the
	// steps of a slide.
	std::uint32_t actions = 0;
	Vorn::Vector2f joystick;
	// The middle of Fire: 138 pixels in from the right and 14 up from the bottom, plus 31, half of
	// its width of 62. That is the point (471, 315); the same sum for Jump gives (540, 286).
	const float fireX = (640.0f - 138.0f - 31.0f) / 640.0f, fireY = (360.0f - 14.0f - 31.0f) / 360.0f;
	const float jumpX = (640.0f - 69.0f - 31.0f) / 640.0f, jumpY = (360.0f - 43.0f - 31.0f) / 360.0f;

	// A finger that slides from Fire onto Jump leaves Fire; it takes Jump only while the first player swims or flies.
	struct Case
	{
		const char* name;
		bool inWater;
		Player::Modifier modifier;
		std::uint32_t taken;
	};
	const Case cases[] = {
		{"on foot", false, Player::Modifier::None, 0u},
		{"swimming", true, Player::Modifier::None, bit(PlayerAction::Jump)},
		{"with the copter", false, Player::Modifier::Copter, bit(PlayerAction::Jump)},
	};
	for (const Case& c : cases) {
		player->_inWater = c.inWater;
		player->_activeModifier = c.modifier;
		hud->HandleTouchEvent(touch(Vorn::TouchEventType::Down, 4, fireX, fireY), actions, joystick);
		EXPECT_EQ(actions, bit(PlayerAction::Fire)) << c.name;
		// The same finger id as in the Down event, so this is one finger sliding from zone to
		// zone, not a second one.
		hud->HandleTouchEvent(touch(Vorn::TouchEventType::Move, 4, jumpX, jumpY), actions, joystick);
		EXPECT_EQ(actions, c.taken) << c.name;
		hud->HandleTouchEvent(touch(Vorn::TouchEventType::Up, 4, jumpX, jumpY), actions, joystick);
		EXPECT_EQ(actions, 0u) << c.name;
	}
	// Back on foot, so that what follows shows the d-pad taking a sliding finger without the help
	// of water or a copter.
	player->_inWater = false;
	player->_activeModifier = Player::Modifier::None;

	// The d-pad's middle height: 36 up from the bottom plus half of its 133, so neither Up nor
	// Down joins in.
	const float y = (360.0f - 36.0f - 66.0f) / 360.0f;
	// x = 0 lies left of the d-pad's picture, which starts at 7, and presses Left through the
	// overhang.
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Down, 2, 0.0f, y), actions, joystick);
	EXPECT_EQ(actions, bit(PlayerAction::Left));
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Move, 2, 130.0f / 640.0f, y), actions, joystick);
	EXPECT_EQ(actions, bit(PlayerAction::Right)) << "Right slides in, Left is released as the finger leaves it";
}

TEST_F(HUDTest, TheJoystickStartsInTheLowerLeftAndMapsItsDeflection)
{
	PreferencesCache::TouchJoystick = true;
	// The setting changes after the level has started, so the layout has to be built again for the
	// joystick to take the d-pad's place.
	hud->UpdateTouchControlsLayout();
	std::uint32_t actions = 0;
	Vorn::Vector2f joystick;
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Down, 1, 0.6f, 0.5f), actions, joystick);
	EXPECT_FALSE(hud->IsJoystickActive()) << "the right half starts none";
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Up, 1, 0.6f, 0.5f), actions, joystick);
	// 0.1 of the height is pixel 36, inside the top fifth, which reaches down to 72.
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Down, 1, 0.3f, 0.1f), actions, joystick);
	EXPECT_FALSE(hud->IsJoystickActive()) << "the top fifth starts none";
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Up, 1, 0.3f, 0.1f), actions, joystick);

	// Read from the HUD, so that the deflections below are shares of the real radius and hold if
	// the size changes.
	const float R = hud->GetJoystickRadius();
	const float ox = 200.0f, oy = 200.0f;
	// The joystick's centre is where the finger lands; (200, 200) lies in the left half and below
	// the top fifth. Later moves are measured from there.
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Down, 1, ox / 640.0f, oy / 360.0f), actions, joystick);
	ASSERT_TRUE(hud->IsJoystickActive());
	struct Case
	{
		float dx, dy;
		std::uint32_t bits;
	};
	// The pairs close in on the limits: a direction begins between 0.19 and 0.21 of the radius,
	// and the stomp between 0.7 and 0.8 downwards. With a radius of 66.5, 0.21 is a move of about
	// 14 pixels.
	const Case cases[] = {
		{0.19f, 0.0f, 0u},
		{0.21f, 0.0f, bit(PlayerAction::Right)},
		{0.0f, 0.7f, bit(PlayerAction::Down)},
		{0.0f, 0.8f, bit(PlayerAction::Down) | bit(PlayerAction::Buttstomp)},
		{-0.5f, -0.7f, bit(PlayerAction::Left) | bit(PlayerAction::Up)},
	};
	for (const Case& c : cases) {
		hud->HandleTouchEvent(touch(Vorn::TouchEventType::Move, 1, (ox + c.dx * R) / 640.0f, (oy + c.dy * R) / 360.0f), actions, joystick);
		EXPECT_EQ(actions, c.bits) << c.dx << ", " << c.dy;
	}
	// Half a pixel each way is about 0.01 of the radius. Such a tremble has to give exactly 0, not
	// a small drift.
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Move, 1, (ox + 0.5f) / 640.0f, (oy + 0.5f) / 360.0f), actions, joystick);
	EXPECT_EQ(joystick.X, 0.0f);
	EXPECT_EQ(joystick.Y, 0.0f);
	hud->HandleTouchEvent(touch(Vorn::TouchEventType::Up, 1, ox / 640.0f, oy / 360.0f), actions, joystick);
	EXPECT_FALSE(hud->IsJoystickActive());
}

TEST_F(HUDTest, OneLoadedWeaponNeverOpensTheWheelNorDoesAKeyboardPress)
{
	giveWeapons({WeaponType::Blaster});
	level().changeWeaponHeld = true;
	// Far longer than the tests that open the wheel need, and the animation has to stay at exactly
	// 0, not just short of open.
	wheelFrames(30);
	EXPECT_EQ(hud->GetWeaponWheelAnimation(0), 0.0f);

	giveWeapons({WeaponType::Blaster, WeaponType::Bouncer});
	level().changeWeaponFromGamepad = false;
	wheelFrames(30);
	EXPECT_EQ(hud->GetWeaponWheelAnimation(0), 0.0f);
	EXPECT_EQ(hud->GetWeaponWheelState(0), 0);
}

TEST_F(HUDTest, AShortPressTakesTheNextWeaponAndALongOneTheHighlightedOrNothing)
{
	giveWeapons({WeaponType::Blaster, WeaponType::Bouncer, WeaponType::Seeker});
	level().changeWeaponHeld = true;
	wheelFrames(5);
	EXPECT_EQ(hud->GetWeaponWheelAnimation(0), 5.0f);
	EXPECT_EQ(hud->GetWeaponWheelState(0), 1);
	EXPECT_TRUE(level().GetPlayerInput(0).AxesFrozen) << "the player moves with the axes of the moment the wheel opened";
	level().changeWeaponHeld = false;
	// Five frames count as a short press, so the release takes the weapon after Blaster; the stick
	// plays no part.
	wheelFrames(1);
	EXPECT_EQ(player->_currentWeapon, WeaponType::Bouncer);
	// The weapon changes on the frame of the release, but the wheel still has to run back. After
	// that the axes are the player's again.
	wheelFrames(5);
	EXPECT_EQ(hud->GetWeaponWheelAnimation(0), 0.0f);
	EXPECT_FALSE(level().GetPlayerInput(0).AxesFrozen);

	// Held 15 frames with the stick at rest: no choice, no switch, no sound.
	level().sounds.clear();
	level().changeWeaponHeld = true;
	// 0.1 on both axes is a deflection of about 0.14, which still counts as at rest, so nothing is
	// highlighted. Fifteen frames are too long for a short press, so the next weapon isn't taken
	// either.
	wheelFrames(15, 0.1f, 0.1f);
	level().changeWeaponHeld = false;
	wheelFrames(1, 0.1f, 0.1f);
	EXPECT_EQ(player->_currentWeapon, WeaponType::Bouncer);
	EXPECT_TRUE(level().sounds.empty());
	// Lets the wheel close fully, so that the next press opens it afresh.
	wheelFrames(10);

	// Stick straight up: the slot drawn at the top, the first weapon with ammunition.
	player->_currentWeapon = WeaponType::Seeker;
	level().changeWeaponHeld = true;
	// The y axis points down, so -1 is straight up.
	wheelFrames(20, 0.0f, -1.0f);
	EXPECT_EQ(hud->GetWeaponWheel(0).SelectedWeapon, 0);
	// One slot for each loaded weapon, as the setting for showing all of them is off.
	EXPECT_EQ(hud->GetWeaponWheel(0).SlotCount, 3);
	EXPECT_LE(hud->GetWeaponWheel(0).VerticesUsed, HUD::WeaponWheelState::MaxVertices);
	level().changeWeaponHeld = false;
	wheelFrames(1, 0.0f, -1.0f);
	// The test started from Seeker, so that a switch to slot 0, Blaster, can be told from no
	// switch.
	EXPECT_EQ(player->_currentWeapon, WeaponType::Blaster);
}

TEST_F(HUDTest, AllSlotsShowTenAndADarkSlotKeepsTheHighlight)
{
	PreferencesCache::ShowAllWeaponWheelSlots = true;
	giveWeapons({WeaponType::Blaster, WeaponType::Bouncer});
	level().changeWeaponHeld = true;
	// Slot 1 (Bouncer) lies to the upper right: 36° on from the top.
	const float right = std::sin(0.6283f), up = -std::cos(0.6283f);
	wheelFrames(20, right, up);
	// Two weapons are loaded, yet ten slots are laid out; the empty ones are drawn dark.
	EXPECT_EQ(hud->GetWeaponWheel(0).SlotCount, 10);
	EXPECT_EQ(hud->GetWeaponWheel(0).SelectedWeapon, 1);
	wheelFrames(1, 0.0f, 1.0f);
	EXPECT_EQ(hud->GetWeaponWheel(0).SelectedWeapon, 1) << "the dark slot at the bottom keeps the earlier highlight";
	EXPECT_TRUE(level().sounds.empty());
	// The highlighted weapon runs dry while the wheel is open: the release only sounds.
	player->_inventory.weaponAmmo[1] = 0;
	level().changeWeaponHeld = false;
	wheelFrames(1, 0.0f, 1.0f);
	EXPECT_EQ(player->_currentWeapon, WeaponType::Blaster);
	// The whole list is compared, so a second sound would fail the test as well as a missing one.
	EXPECT_EQ(level().sounds, (std::vector<std::string>{"ChangeWeapon"}));
}

TEST_F(HUDTest, AWheelBlockedWhileOpenClosesWithoutDrawingSlots)
{
	giveWeapons({WeaponType::Blaster, WeaponType::Bouncer});
	level().changeWeaponHeld = true;
	wheelFrames(20, 0.0f, -1.0f);
	// The setting goes off with the button still held: the wheel has to close by itself, without
	// waiting for a release.
	PreferencesCache::WeaponWheel = 0;
	wheelFrames(3, 0.0f, -1.0f);
	EXPECT_EQ(hud->GetWeaponWheel(0).SlotCount, 0);
	// -1 means no highlight; 0 would be Blaster.
	EXPECT_EQ(hud->GetWeaponWheel(0).SelectedWeapon, -1);
	EXPECT_EQ(hud->GetWeaponWheel(0).VerticesUsed, 0) << "a wheel without slots draws nothing";
	// TearDown doesn't touch this setting, so the test puts it back itself.
	PreferencesCache::WeaponWheel = 1;
}

TEST_F(HUDTest, AnArcPastTheWheelsVertexBudgetIsSkipped)
{
	HUD::WeaponWheelState wheel;
	// This wheel isn't one the HUD opened, so the test provides its buffer: four floats for each
	// vertex.
	wheel.Vertices = std::make_unique<float[]>(std::size_t(HUD::WeaponWheelState::MaxVertices) * 4);
	// A full circle of a large box: 128 segments, 130 vertices an arc.
	const float start = 0.0f, end = 6.2831853f;
	std::int32_t drawn = 0;
	for (std::int32_t i = 0; i < 6; i++) {
		hud->DrawWeaponWheelArc(wheel, 100, nullptr, Vorn::Colorf(), 0.0f, 0.0f, 4000.0f, 4000.0f, start, end);
		// Counts an arc just when all of its 130 vertices were added, so an arc cut short at the
		// limit would not pass for a drawn one.
		if (wheel.VerticesUsed == (drawn + 1) * 130) {
			drawn++;
		}
	}
	EXPECT_EQ(drawn, 5) << "the sixth arc would pass 768 vertices";
	// 5 · 130 = 650, and a sixth arc would need 780. It is left out whole: not even the 118
	// vertices still free are used.
	EXPECT_EQ(wheel.VerticesUsed, 650);
}

TEST_F(HUDTest, AnArcsPointsDoNotDependOnTheArcsDrawnBeforeIt)
{
	// Six arcs, more than the wheel keeps directions for, drawn in an order that finds kept ones,
	// replaces them and comes back to replaced ones; each against the same arc on a fresh wheel.
	struct Arc
	{
		float x, y, size, start, end;
	};
	// Seven entries but six shapes: the first two share size and angles and differ in their
	// centre, so the second can reuse the first one's directions. The sixth spans 6.5 radians,
	// more than a full circle.
	const Arc arcs[] = {{10, 10, 60, -1.9f, -1.1f}, {12, 9, 60, -1.9f, -1.1f}, {10, 10, 62, -1.88f, -1.12f}, {10, 10, 60, 0.2f, 1.0f},
		{50, 40, 30, 2.0f, 2.6f}, {10, 10, 60, 3.0f, 9.5f}, {0, 0, 200, -3.0f, -2.0f}};
	const std::size_t order[] = {0, 1, 2, 0, 3, 4, 5, 6, 0, 2, 1, 6, 5, 4, 3, 0};
	HUD::WeaponWheelState wheel;
	wheel.Vertices = std::make_unique<float[]>(std::size_t(HUD::WeaponWheelState::MaxVertices) * 4);
	for (const std::size_t index : order) {
		const Arc& arc = arcs[index];
		// The counters go back to 0 so that each arc is written from the start of the buffer and
		// can be compared point by point. The directions the wheel has kept stay, and they are
		// what is tested.
		wheel.VerticesUsed = 0;
		wheel.RenderCommandsUsed = 0;
		hud->DrawWeaponWheelArc(wheel, 100, nullptr, Vorn::Colorf(), arc.x, arc.y, arc.size, arc.size, arc.start, arc.end);
		HUD::WeaponWheelState fresh;
		fresh.Vertices = std::make_unique<float[]>(std::size_t(HUD::WeaponWheelState::MaxVertices) * 4);
		hud->DrawWeaponWheelArc(fresh, 100, nullptr, Vorn::Colorf(), arc.x, arc.y, arc.size, arc.size, arc.start, arc.end);
		// Two empty arcs would be equal too, so the comparison needs points to mean anything.
		ASSERT_GT(fresh.VerticesUsed, 0);
		ASSERT_EQ(wheel.VerticesUsed, fresh.VerticesUsed) << "arc " << index;
		const std::size_t floats = std::size_t(fresh.VerticesUsed) * 4;
		const float* points = wheel.Vertices.get();
		const float* freshPoints = fresh.Vertices.get();
		// Compared exactly, without a tolerance: a kept direction has to give the same floats as
		// one worked out anew.
		EXPECT_EQ(std::vector<float>(points, points + floats), std::vector<float>(freshPoints, freshPoints + floats)) << "arc " << index;
	}
}

namespace
{
	using Phase = Vorn::FrameStatistics::Phase;

	/** Ten-pixel glyphs for every printable ASCII character (8 × 12 cells of palette index 255), line height 12; made on the device. */
	std::unique_ptr<Zelk2::UI::Font> printableFont()
	{
		Fixtures::FontFile file;
		file.width = 256;
		file.height = 48;
		file.lineHeight = 12;
		file.firstAscii = 0;
		file.ascii.resize(128);
		for (std::uint32_t c = 33; c < 127; c++) {
			// The texture holds 256 / 8 = 32 cells in a row and four rows of 12. 'A' is 65, so it
			// sits in column 1 of row 2, at (8, 24).
			file.ascii[c] = Fixtures::FontGlyph{std::uint16_t((c % 32) * 8), std::uint16_t((c / 32) * 12), 8, 12, 0, 0, 10};
		}
		// The space has no picture, just its advance of 10, so it moves the text on without a
		// glyph to draw.
		file.ascii[' '] = Fixtures::FontGlyph{0, 0, 0, 0, 0, 0, 10};
		file.pixels.assign(std::size_t(file.width) * file.height, 255);
		const std::string bytes = Fixtures::FontWriter::Write(file);
		// The stream gets a pointer and a length, so the bytes are kept in a named string that
		// lasts until the font is made.
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		return std::make_unique<Zelk2::UI::Font>(stream, "printable.font", Zelk2::ContentResolver::Get().GetPalettes());
	}

	/**
		The HUD of a level started inside a window, its views laid out: it draws with a font made on
		the window's device, and every glyph is a command of its own (batching off), so that the queue
		tells where each one lies.
	*/
	class HUDDrawingTest : public CanvasTesting::CanvasTest
	{
	protected:
		void SetUp() override
		{
			CanvasTest::SetUp();
			// A fatal failure in the base's SetUp ends that function alone, so it has to be asked
			// for here before the window is used.
			ASSERT_FALSE(HasFatalFailure());
			setBatching(false);
			PreferencesCache::ShowPerformanceMetrics = 0;
			_content = std::make_unique<LevelContent>(false);
			writeHudContent(_content->folder());
			_content->writeLevel("tests/hud", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			_level = std::make_unique<HeadlessLevel<HudLevel>>();
			ASSERT_TRUE(_level->start(levelRecord("tests/hud", {1})));
			_level->level->OnInitializeViewport(640, 360);
			// Valid because HudLevel::CreateHUD makes an OpenHud.
			hud = static_cast<OpenHud*>(_level->level->GetHUD());
			ASSERT_NE(hud, nullptr);
			_font = printableFont();
			ASSERT_NE(_font->GetTexture(), nullptr);
			// The HUD gets a plain pointer; the fixture stays the owner, so the font has to
			// outlive the HUD.
			hud->_smallFont = _font.get();
		}

		void TearDown() override
		{
			PreferencesCache::ShowPerformanceMetrics = 0;
			Vorn::FrameStatistics::SetEnabled(false);
			// The order matters: first the level with its HUD, which points to the font, then the
			// content, then the font with its texture, and last the window whose device made that
			// texture.
			_level.reset();
			_content.reset();
			_font.reset();
			CanvasTest::TearDown();
		}

		/** What one draw step of the HUD queued. */
		std::vector<Vorn::RenderCommand*> draw()
		{
			// Emptied first, so that commands of an earlier step aren't counted again.
			_queue.Clear();
			hud->OnDraw(_queue);
			return CanvasTesting::queued(_queue);
		}

		/** The commands of `commands` on `layer` or the one below it (neighbouring glyphs alternate). */
		static std::vector<Vorn::RenderCommand*> onLayer(const std::vector<Vorn::RenderCommand*>& commands, std::uint16_t layer)
		{
			std::vector<Vorn::RenderCommand*> result;
			for (Vorn::RenderCommand* command : commands) {
				// For layer 60 this takes the commands on 59 and 60.
				if (command->GetLayer() == layer || command->GetLayer() + 1 == layer) {
					result.push_back(command);
				}
			}
			return result;
		}

		/** Statistics of one frame of 10 ms, published at once: the overlay has rows to show. */
		static void publishFrame()
		{
			// The statistics are switched on before the frame is added. The three phases add up to
			// the whole frame: 4 + 4 + 2 = 10 ms.
			Vorn::FrameStatistics::SetEnabled(true);
			Vorn::FrameStatistics::PhaseTimings timings;
			timings[Phase::Update] = 0.004f;
			timings[Phase::Draw] = 0.004f;
			timings[Phase::Present] = 0.002f;
			Vorn::FrameStatistics::Accumulate(timings, 0.010f);
			Vorn::FrameStatistics::Publish();
		}

		/** The viewports of the engine's chain updated, visited and committed once: the overlay renders its texture. */
		void renderChain()
		{
			frames.next();
			auto& chain = Vorn::Viewport::GetChain();
			// Runs from the last entry to the first. The index is tested before it is lowered, so
			// the unsigned count ends after 0 without wrapping round.
			for (std::size_t i = chain.size(); i-- > 0;) {
				chain[i]->Update();
			}
			for (std::size_t i = chain.size(); i-- > 0;) {
				chain[i]->Visit();
			}
			for (std::size_t i = chain.size(); i-- > 0;) {
				chain[i]->SortAndCommitQueue();
			}
			// The queues and state bits are cleared after the commit, so that another pass starts
			// from nothing.
			for (Vorn::Viewport* entry : chain) {
				entry->GetRenderQueue().Clear();
				entry->ClearStateBits();
			}
		}

		HudLevel& level()
		{
			return *_level->level;
		}

		OpenHud* hud = nullptr;

	private:
		std::unique_ptr<LevelContent> _content;
		std::unique_ptr<HeadlessLevel<HudLevel>> _level;
		std::unique_ptr<Zelk2::UI::Font> _font;
		Vorn::RenderQueue _queue;
	};
}

TEST_F(HUDDrawingTest, TheLevelTextSlidesInDuringItsFirst100FramesRestsTo450AndSlidesOutUntil550)
{
	hud->ShowLevelText("Hello");
	// Its left edge, as its first glyph lies; the wave stands still, the clock being set by hand.
	auto leftEdge = [&](float time) {
		hud->_levelTextTime = time;
		float left = std::numeric_limits<float>::quiet_NaN();
		for (Vorn::RenderCommand* command : onLayer(draw(), 60)) {
			const float x = CanvasTesting::positionOf(*command).X;
			// The first glyph is taken as it is, because a minimum against NaN has no dependable
			// result.
			left = (std::isnan(left) ? x : std::min(left, x));
		}
		return left;
	};
	// At 100 the slide in has just ended, so this is the place the other times are measured from.
	const float resting = leftEdge(100.0f);
	ASSERT_FALSE(std::isnan(resting));
	struct Case
	{
		float time;
		float offset;
	};
	// ((100 - t) / 12)³ to the right before frame 100, ((t - 450) / 12)³ to the left after 450; whole pixels.
	const Case cases[] = {{40.0f, 125.0f}, {64.0f, 27.0f}, {88.0f, 1.0f}, {250.0f, 0.0f}, {450.0f, 0.0f}, {474.0f, -8.0f}, {510.0f, -125.0f},
		{520.0f, -198.5f}};
	// At 40 the banner is (60 / 12)³ = 125 to the right, at 474 it is (24 / 12)³ = 8 to the left.
	// The tolerance of one pixel covers positions being rounded.
	for (const Case& c : cases) {
		EXPECT_NEAR(leftEdge(c.time) - resting, c.offset, 1.0f) << c.time;
	}
	hud->_levelTextTime = 550.0f;
	draw();
	EXPECT_EQ(hud->GetLevelText(), Haxel::Containers::StringView("Hello")) << "frame 550 still shows it";
	hud->_levelTextTime = 550.5f;
	draw();
	EXPECT_TRUE(hud->GetLevelText().empty());
	EXPECT_EQ(hud->GetLevelTextTime(), -1.0f);
}

TEST_F(HUDDrawingTest, BasicMetricsShowTheFrameRateOnlyAndDetailedTheOverlay16PixelsBelowItUnlessTheMenuOrTheConsoleIsOpen)
{
	// The frame rate is the top-right text of layer 200; the overlay, one quad on layer 450.
	auto frameRate = [&](const std::vector<Vorn::RenderCommand*>& commands) {
		std::vector<Vorn::Vector2f> glyphs;
		for (Vorn::RenderCommand* command : onLayer(commands, 200)) {
			const Vorn::Vector2f at = CanvasTesting::positionOf(*command);
			// Other text may share the layer, so just the glyphs in the top right corner of the
			// 640 pixel wide view are taken.
			if (at.X > 600.0f && at.Y < 16.0f) {
				glyphs.push_back(at);
			}
		}
		return glyphs;
	};
	auto overlay = [&](const std::vector<Vorn::RenderCommand*>& commands) {
		std::vector<Vorn::RenderCommand*> quads;
		for (Vorn::RenderCommand* command : commands) {
			// Matched exactly, not with the layer below as for text, since the overlay is one
			// quad.
			if (command->GetLayer() == 450) {
				quads.push_back(command);
			}
		}
		return quads;
	};

	PreferencesCache::ShowPerformanceMetrics = 2;
	// The order matters: there must be published numbers, the update then prepares the overlay,
	// and the viewport chain renders its texture. Only then does it have a size and can be drawn.
	publishFrame();
	hud->OnUpdate(1.0f);
	renderChain();
	const Vorn::Vector2i drawn = hud->GetPerformanceOverlay().GetDrawnSize();
	ASSERT_GT(drawn.X, 0);
	std::vector<Vorn::RenderCommand*> commands = draw();
	const std::vector<Vorn::Vector2f> rate = frameRate(commands);
	ASSERT_FALSE(rate.empty());
	ASSERT_EQ(overlay(commands).size(), 1u);
	const Vorn::Vector2f at = CanvasTesting::positionOf(*overlay(commands)[0]);
	// With an overlay 200 pixels wide, x would be 640 - 4 - 200 = 436.
	EXPECT_EQ(at, Vorn::Vector2f(640.0f - 4.0f - float(drawn.X), rate[0].Y + 16.0f)) << "right-aligned with the frame rate, 16 pixels lower";
	EXPECT_EQ(overlay(commands)[0]->GetMaterial().GetTexture(0), hud->GetPerformanceOverlay().GetTexture()->GetGLTexture());

	Zelk2::UI::InGameConsole* console = level().GetConsole();
	ASSERT_NE(console, nullptr);
	console->SetVisible(true);
	commands = draw();
	EXPECT_FALSE(frameRate(commands).empty());
	EXPECT_TRUE(overlay(commands).empty()) << "the open console hides it";
	console->SetVisible(false);
	// Closing the console is enough to bring it back; no new update or render is needed.
	EXPECT_EQ(overlay(draw()).size(), 1u);

	level().PauseGame();
	ASSERT_NE(level().GetPauseMenu(), nullptr);
	commands = draw();
	EXPECT_FALSE(frameRate(commands).empty());
	EXPECT_TRUE(overlay(commands).empty()) << "the pause menu hides it";
	// Without this the menu would go on hiding the overlay, and the check below would say nothing
	// about the setting.
	level().ResumeGame();

	PreferencesCache::ShowPerformanceMetrics = 1;
	// The overlay takes note of the changed setting in the update, so one has to run before its
	// texture is gone.
	hud->OnUpdate(1.0f);
	EXPECT_FALSE(hud->GetPerformanceOverlay().HasTarget()) << "left Detailed, the overlay lets its texture go";
	commands = draw();
	EXPECT_EQ(frameRate(commands).size(), rate.size());
	EXPECT_TRUE(overlay(commands).empty());

	PreferencesCache::ShowPerformanceMetrics = 0;
	// The frame rate obeys the setting in the draw step itself, so no update is needed here.
	EXPECT_TRUE(frameRate(draw()).empty());
}
