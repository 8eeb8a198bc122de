// Player input: keys, gamepad sticks, buttons and triggers, and the touch controls become each
// player's actions and axes; the console answers only Menu and Console; Menu and Console open and
// close what they should.

#include "InputTestSupport.h"
#include "LevelTestSupport.h"

#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/UI/ControlScheme.h>
#include <Zelk2/UI/InGameConsole.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::key;
using LevelTesting::LevelContent;
using LevelTesting::levelRecord;
using LevelTesting::TestInputManager;
using Vorn::KeySym;
using AxisName = Vorn::JoyMapping::AxisName;
using ButtonName = Vorn::JoyMapping::ButtonName;
using Zelk2::LevelHandler;
using Zelk2::PlayerAction;
using Zelk2::Actors::Player;

namespace
{
	/** The level's input state as a derived handler sees it. */
	class InputLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_overrideActions;
		using LevelHandler::_overrideLeftRight;
		using LevelHandler::_overrideUpDown;
		using LevelHandler::_playerInputs;
	};

	/** Two players on a floor, the first pad plugged into slot 0. */
	class LevelHandlerInputTest : public ::testing::Test
	{
	protected:
		// A failed ASSERT in here makes gtest skip the test body, so the tests may index players 0
		// and 1 without checking. The record's two entries, 1 and 2, give the two players.
		void SetUp() override
		{
			_content.writeLevel("tests/input", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			ASSERT_TRUE(_level.start(levelRecord("tests/input", {1, 2})));
			ASSERT_EQ(_level.level->GetPlayers().size(), 2u);
			_input.plug(0);
		}

		Player* player(std::size_t index)
		{
			return _level.level->GetPlayers()[index];
		}
		// Reads what the last frame() worked out, so a test changes its input, runs a frame and
		// only then asks.
		bool pressed(PlayerAction action, std::size_t index = 0)
		{
			return _level.level->IsActionPressed(player(index), action, true);
		}
		float horizontal(std::size_t index = 0)
		{
			return _level.level->GetHorizontalAxis(player(index));
		}
		void frame()
		{
			_level.runFrames(1);
		}
		// Goes straight to the level's key handler. The key counts as held over later frames until
		// release() is called for it.
		void press(KeySym sym)
		{
			_level.level->OnKeyPressed(key(sym));
		}
		void release(KeySym sym)
		{
			_level.level->OnKeyReleased(key(sym));
		}
		bool consoleOpen()
		{
			return _level.level->GetConsole()->IsVisible();
		}

		// Members are destroyed in reverse order, so the level goes first, while the input manager
		// and the written content still exist.
		LevelContent _content;
		TestInputManager _input;
		HeadlessLevel<InputLevel> _level;
	};

	// The stick has two thresholds: a press needs about 0.85, and a release needs a fall to about
	// 0.4. That is why 0.6 stands three times with different answers: not pressed on the way out,
	// pressed after 0.85, and not pressed again after 0.39.
	TEST_F(LevelHandlerInputTest, AStickPressesFromFarAndKeepsAnActionItMadeUntilItIsNearlyBack)
	{
		struct Step
		{
			float stick;
			bool right;
		};
		const Step steps[] = {
			{0.6f, false},
			{0.84f, false},
			{0.85f, true},
			{0.6f, true},
			{0.41f, true},
			{0.39f, false},
			{0.6f, false},
		};
		// The steps share one level and build on each other, so their order matters.
		for (const Step& step : steps) {
			_input.axis(0, AxisName::LeftX, step.stick);
			frame();
			EXPECT_EQ(pressed(PlayerAction::Right), step.right) << "stick at " << step.stick;
		}
	}

	TEST_F(LevelHandlerInputTest, ATriggerPressesAtItsFirstTouchAndSaysItIsAGamepad)
	{
		_input.axis(0, AxisName::RightTrigger, 0.01f);
		frame();
		EXPECT_FALSE(pressed(PlayerAction::Fire));
		_input.axis(0, AxisName::RightTrigger, 0.03f);
		frame();
		// Starts false, so the true expected below can only have been written by the call.
		bool isGamepad = false;
		EXPECT_TRUE(_level.level->IsActionPressedEx(player(0), PlayerAction::Fire, true, isGamepad));
		EXPECT_TRUE(isGamepad);
		EXPECT_TRUE(_level.level->IsActionHit(player(0), PlayerAction::Fire, true));
		// Nothing changes in this frame. The trigger is still held, but a hit is reported only for
		// the frame in which the action begins.
		frame();
		EXPECT_FALSE(_level.level->IsActionHit(player(0), PlayerAction::Fire, true)) << "held, not hit again";

		// The keyboard's Fire is no gamepad.
		_input.axis(0, AxisName::RightTrigger, 0.0f);
		// The trigger went back to 0 first, so Space is the only source of Fire left. isGamepad is
		// still true from the query above, and the call has to overwrite it.
		press(KeySym::SPACE);
		frame();
		EXPECT_TRUE(_level.level->IsActionPressedEx(player(0), PlayerAction::Fire, true, isGamepad));
		EXPECT_FALSE(isGamepad);
	}

	TEST_F(LevelHandlerInputTest, AKeyMovesAtFullDeflectionAndRightWinsOverLeft)
	{
		_input.axis(0, AxisName::LeftX, 0.9f);
		frame();
		EXPECT_EQ(horizontal(), 1.0f);

		// The stick stays at 0.9, so key and stick pull in opposite directions. The axis follows
		// the key, while the actions are judged one by one and both count as pressed.
		press(KeySym::LEFT);
		frame();
		EXPECT_EQ(horizontal(), -1.0f) << "the Left key stops Left's bindings and forces the axis";
		EXPECT_TRUE(pressed(PlayerAction::Left));
		EXPECT_TRUE(pressed(PlayerAction::Right)) << "the stick still holds Right";

		// The stick is centred so that only keys decide. Left is still held from before, which
		// makes this the case of both keys down at once.
		_input.axis(0, AxisName::LeftX, 0.0f);
		press(KeySym::RIGHT);
		frame();
		EXPECT_EQ(horizontal(), 1.0f) << "Right is looked at after Left";

		release(KeySym::LEFT);
		release(KeySym::RIGHT);
		// Down gives a positive vertical axis, and Up a negative one, as the touch test shows.
		press(KeySym::DOWN);
		frame();
		EXPECT_EQ(horizontal(), 0.0f);
		EXPECT_EQ(_level.level->GetVerticalAxis(player(0)), 1.0f);
	}

	TEST_F(LevelHandlerInputTest, StickValuesLeaveTheDeadZoneAndSpreadOverTheRest)
	{
		// The values fit a line from 0 at 0.1 to 1 at 0.9: a stick at 0.5 gives (0.5 - 0.1) / (0.9
		// - 0.1) = 0.5. Beyond 0.9 the result stays at 1, and negative values mirror the positive
		// ones.
		const struct
		{
			float stick;
			float axis;
		} cases[] = {{0.05f, 0.0f}, {0.1f, 0.0f}, {0.5f, 0.5f}, {0.9f, 1.0f}, {1.0f, 1.0f}, {-0.5f, -0.5f}, {-0.9f, -1.0f}};
		for (const auto& c : cases) {
			_input.axis(0, AxisName::LeftX, c.stick);
			_input.axis(0, AxisName::LeftY, c.stick);
			frame();
			EXPECT_NEAR(horizontal(), c.axis, 1e-6f) << "stick at " << c.stick;
			EXPECT_NEAR(_level.level->GetVerticalAxis(player(0)), c.axis, 1e-6f) << "stick at " << c.stick;
		}
	}

	TEST_F(LevelHandlerInputTest, EachPlayerHasItsOwnBindingsAndItsOwnPad)
	{
		// The second player's default bindings name the second connected pad: nothing until it is plugged in.
		_input.axis(0, AxisName::LeftX, -1.0f);
		press(KeySym::D);
		frame();
		EXPECT_TRUE(pressed(PlayerAction::Left, 0));
		EXPECT_FALSE(pressed(PlayerAction::Left, 1));
		EXPECT_TRUE(pressed(PlayerAction::Right, 1));
		EXPECT_EQ(horizontal(1), 1.0f);

		// Slots 1 and 2 stay empty. Pads are counted by being connected and not by slot number, so
		// slot 3 comes second after slot 0.
		_input.plug(3);
		_input.axis(3, AxisName::LeftY, 0.9f);
		frame();
		EXPECT_TRUE(pressed(PlayerAction::Down, 1)) << "slot 3 is the second connected pad";
		EXPECT_FALSE(pressed(PlayerAction::Down, 0));
	}

	TEST_F(LevelHandlerInputTest, TheOpenConsoleAnswersOnlyMenuAndConsoleAndStopsTheAxes)
	{
		// Both keys go down before the console opens and are not released, so the answers turn
		// false because of the console alone.
		press(KeySym::RIGHT);
		press(KeySym::SPACE);
		frame();
		ASSERT_TRUE(pressed(PlayerAction::Right));
		ASSERT_EQ(horizontal(), 1.0f);

		press(KeySym::BACKQUOTE);
		frame();
		ASSERT_TRUE(consoleOpen());
		EXPECT_FALSE(pressed(PlayerAction::Right));
		EXPECT_FALSE(pressed(PlayerAction::Fire));
		EXPECT_EQ(horizontal(), 0.0f);
		EXPECT_EQ(_level.level->GetVerticalAxis(player(0)), 0.0f);
		EXPECT_TRUE(pressed(PlayerAction::Console));

		// The keyboard's console key is the console's own while it is open.
		release(KeySym::BACKQUOTE);
		frame();
		// The release and the frame before it make this a fresh press, which would close the
		// console if the level acted on it.
		press(KeySym::BACKQUOTE);
		frame();
		EXPECT_TRUE(consoleOpen());
	}

	TEST_F(LevelHandlerInputTest, AGamepadConsoleButtonClosesTheConsoleAndMenuClosesItInsteadOfLeaving)
	{
		// GetMappings gives access to the list itself, so this adds a binding for Console and
		// leaves the existing ones in place.
		Zelk2::UI::ControlScheme::GetMappings(0, PlayerAction::Console).push_back({0x80000000u | std::uint32_t(ButtonName::Back)});

		_input.button(0, ButtonName::Back, true);
		frame();
		ASSERT_TRUE(consoleOpen()) << "the pad opens it";
		// The button must be seen up for a frame, or the next press would be the same hold and not
		// a new hit.
		_input.button(0, ButtonName::Back, false);
		frame();
		_input.button(0, ButtonName::Back, true);
		frame();
		EXPECT_FALSE(consoleOpen()) << "and closes it";
		_input.button(0, ButtonName::Back, false);
		frame();

		press(KeySym::T);
		frame();
		ASSERT_TRUE(consoleOpen());
		press(KeySym::ESCAPE);
		frame();
		EXPECT_FALSE(consoleOpen());
		EXPECT_EQ(_level.root.mainMenuRequests, 0) << "Menu closed the console instead of leaving";
	}

	TEST_F(LevelHandlerInputTest, TheTouchControlsBelongToTheFirstPlayer)
	{
		// Each action has one bit, at the position of its own number. With no joystick moved, the
		// bits give full deflection: 1 for Right and -1 for Up.
		_level.level->_overrideActions = 1u << std::uint32_t(PlayerAction::Right) | 1u << std::uint32_t(PlayerAction::Up);
		frame();
		EXPECT_TRUE(pressed(PlayerAction::Right, 0));
		EXPECT_FALSE(pressed(PlayerAction::Right, 1));
		EXPECT_EQ(horizontal(0), 1.0f);
		EXPECT_EQ(_level.level->GetVerticalAxis(player(0)), -1.0f);

		// A joystick that is moved wins over the buttons.
		_level.level->_overrideLeftRight = -0.25f;
		_level.level->_overrideUpDown = 0.5f;
		frame();
		EXPECT_EQ(horizontal(0), -0.25f);
		EXPECT_EQ(_level.level->GetVerticalAxis(player(0)), 0.5f);
	}

	TEST_F(LevelHandlerInputTest, FrozenAxesAreAnsweredWhileTheWheelHoldsThem)
	{
		press(KeySym::LEFT);
		frame();
		// No frame runs from here on: the axis queries look at AxesFrozen when they are called.
		// Clearing it brings back the -1 of the held Left key, so freezing leaves the live value
		// alone.
		LevelHandler::PlayerInput& input = _level.level->_playerInputs[0];
		input.FrozenAxes[0] = 0.75f;
		input.FrozenAxes[1] = -0.5f;
		input.AxesFrozen = true;
		EXPECT_EQ(horizontal(), 0.75f);
		EXPECT_EQ(_level.level->GetVerticalAxis(player(0)), -0.5f);
		input.AxesFrozen = false;
		EXPECT_EQ(horizontal(), -1.0f);
	}

	TEST_F(LevelHandlerInputTest, APlayerIndexPastTheFourRecordsReachesNone)
	{
		// These keys drive the first player. An index that wrapped round to record 0, as 4 would
		// modulo 4, would show up as a press.
		press(KeySym::LEFT);
		press(KeySym::SPACE);
		frame();
		for (const std::int32_t index : {4, 5, 255, -1}) {
			// This player is never added to the level; only its index matters to the queries.
			Player stranger;
			stranger._playerIndex = index;
			// Starts true, so the refusal itself has to write false.
			bool isGamepad = true;
			EXPECT_FALSE(_level.level->IsActionPressedEx(&stranger, PlayerAction::Left, true, isGamepad)) << index;
			EXPECT_FALSE(isGamepad);
			EXPECT_FALSE(_level.level->IsActionHit(&stranger, PlayerAction::Fire, true)) << index;
			EXPECT_EQ(_level.level->GetHorizontalAxis(&stranger), 0.0f) << index;
			EXPECT_EQ(_level.level->GetVerticalAxis(&stranger), 0.0f) << index;
		}
		// An action outside the table is nothing either.
		EXPECT_FALSE(_level.level->IsActionPressed(player(0), PlayerAction(21), true));
		EXPECT_FALSE(_level.level->IsActionPressed(player(0), PlayerAction(-1), true));
	}

	TEST_F(LevelHandlerInputTest, KeyCodesPastTheTrackedKeysChangeNothing)
	{
		press(KeySym(228));
		press(KeySym(100000));
		press(KeySym(-5));
		release(KeySym(100000));
		frame();
		// Goes through every action, since a bad code that landed on some other key's entry could
		// set any of them off.
		for (std::int32_t a = 0; a < Zelk2::UI::ControlScheme::PlayerActionsCount; a++) {
			EXPECT_FALSE(pressed(PlayerAction(a))) << a;
		}
	}
}
