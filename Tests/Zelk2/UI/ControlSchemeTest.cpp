// The default bindings of the four players, and the menu actions they give.

#include <Vorn/Base/BitArray.h>
#include <Vorn/Input/InputEvents.h>
#include <Zelk2/UI/ControlScheme.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using Zelk2::PlayerAction;
using Zelk2::UI::ControlScheme;

using GamepadState = ControlScheme::GamepadState;
using Vorn::KeySym;

namespace
{
	// Keeps the mappings' stored order, so a comparison with this list checks the order and number
	// of the codes as well as their values.
	std::vector<std::uint32_t> codesOf(int player, PlayerAction action)
	{
		std::vector<std::uint32_t> codes;
		for (const auto& target : ControlScheme::GetMappings(player, action)) {
			codes.push_back(target.Data);
		}
		return codes;
	}
}

TEST(ControlSchemeTest, ResetFillsTheDefaultKeysAndEachPlayersGamepad)
{
	// Spoils two bindings in opposite ways, one emptied and one with an extra code. The table
	// below then holds only if Reset both refills Left for player 0 and drops the 77 from player
	// 2's Console.
	ControlScheme::GetMappings(0, PlayerAction::Left).clear();
	ControlScheme::GetMappings(2, PlayerAction::Console).push_back({77});
	ControlScheme::Reset();

	const struct
	{
		// Counted from zero, unlike the comments, which count players from one.
		int player;
		PlayerAction action;
		// A small number is a key. In the gamepad codes the pad index sits from bit 16 up and the
		// button or axis in the low bits: 0x8001000E is button 14 of pad 1, 0xC0030001 is axis 1
		// of pad 3 pushed to the positive side, and 0xE0020001 is axis 1 of pad 2 pushed to the
		// negative side.
		std::vector<std::uint32_t> codes;
	} cases[] = {
		// Left arrow, d-pad left, left stick pushed left.
		{0, PlayerAction::Left, {73, 0x8000000Du, 0xE0000000u}},
		{1, PlayerAction::Right, {29, 0x8001000Eu, 0xC0010000u}},
		{2, PlayerAction::Up, {61, 0x8002000Bu, 0xE0020001u}},
		{3, PlayerAction::Down, {35, 0x8003000Cu, 0xC0030001u}},
		{0, PlayerAction::Fire, {4, 0x80000002u, 0xC0000005u}},
		{3, PlayerAction::Run, {21, 0x80030001u, 0xC0030004u}},
		{1, PlayerAction::Jump, {31, 0x80010000u}},
		{2, PlayerAction::ChangeWeapon, {60, 0x80020003u}},
		{0, PlayerAction::Menu, {3, 0x80000006u}},
		{1, PlayerAction::Menu, {0x80010006u}},
		{0, PlayerAction::Console, {25, 45}},
		{2, PlayerAction::Console, {}},
		{0, PlayerAction::SwitchToWeapon1, {12}},
		{0, PlayerAction::SwitchToWeapon9, {20}},
		{0, PlayerAction::SwitchToWeapon10, {11}},
		{1, PlayerAction::SwitchToWeapon1, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE("player " + std::to_string(c.player) + " action " + std::to_string(int(c.action)));
		EXPECT_EQ(codesOf(c.player, c.action), c.codes);
	}
	// Down and Buttstomp must hold the same codes in the same order for each player, which is why
	// the menu tests below expect both bits together.
	for (int p = 0; p < ControlScheme::MaxSupportedPlayers; p++) {
		EXPECT_EQ(codesOf(p, PlayerAction::Down), codesOf(p, PlayerAction::Buttstomp)) << "player " << p;
	}
}

namespace
{
	// The mask that FetchPressedActions returns has an action's bit at the position of its enum
	// value, so this works only for actions below 32.
	std::uint32_t bit(PlayerAction action)
	{
		return 1u << std::uint32_t(action);
	}

	/** The actions of the menu for `keys` held and the gamepads given. */
	std::uint32_t pressedFor(std::initializer_list<KeySym> keys, std::vector<GamepadState> pads = {}, bool allowKeyboard = true,
		bool allowGamepads = true)
	{
		// Indexed by key value, so a key passed in must be below the array's size.
		Vorn::BitArray pressed(228);
		for (KeySym key : keys) {
			pressed.set(std::uint64_t(key), true);
		}
		// The call takes pointers, and these point into `pads`, which lives until the function
		// returns. A pad's position in the list is its pad index.
		std::vector<const GamepadState*> states;
		for (const GamepadState& pad : pads) {
			states.push_back(&pad);
		}
		return ControlScheme::FetchPressedActions(pressed, states.data(), std::int32_t(states.size()), allowKeyboard, allowGamepads);
	}

	GamepadState padWithButton(Vorn::JoyMapping::ButtonName button)
	{
		GamepadState state;
		state.pressedButtons[std::int32_t(button)] = true;
		return state;
	}

	// The sign of `value` is the direction: -0.40 on LeftX is left, 0.40 on LeftY is down.
	GamepadState padWithAxis(Vorn::JoyMapping::AxisName axis, float value)
	{
		GamepadState state;
		state.axesValues[std::int32_t(axis)] = value;
		return state;
	}
}

TEST(ControlSchemeTest, KeysOfEveryPlayerAndTheConfirmKeysGiveMenuActions)
{
	ControlScheme::Reset();
	const struct
	{
		std::vector<KeySym> keys;
		std::uint32_t actions;
	} cases[] = {
		{{}, 0},
		// Player 2's Up counts for the menus like player 1's.
		{{KeySym::W}, bit(PlayerAction::Up)},
		{{KeySym::UP}, bit(PlayerAction::Up)},
		{{KeySym::U}, bit(PlayerAction::Up)},
		// Down and Buttstomp share their keys.
		{{KeySym::DOWN}, bit(PlayerAction::Down) | bit(PlayerAction::Buttstomp)},
		// Jump counts as Fire; so do Return and keypad Enter, and Space is player 1's Fire.
		{{KeySym::V}, bit(PlayerAction::Jump) | bit(PlayerAction::Fire)},
		{{KeySym::RETURN}, bit(PlayerAction::Fire)},
		{{KeySym::KP_ENTER}, bit(PlayerAction::Fire)},
		{{KeySym::SPACE}, bit(PlayerAction::Fire)},
		{{KeySym::DELETE}, bit(PlayerAction::ChangeWeapon)},
		{{KeySym::ESCAPE}, bit(PlayerAction::Menu)},
		{{KeySym::BACKQUOTE}, bit(PlayerAction::Console)},
		// Weapon keys are not menu actions.
		{{KeySym::N1}, 0},
	};
	for (const auto& c : cases) {
		// The first case has no key, so `keys[0]` may be read only after the check for empty.
		SCOPED_TRACE(c.keys.empty() ? std::string("none") : std::to_string(std::int32_t(c.keys[0])));
		Vorn::BitArray pressed(228);
		for (KeySym key : c.keys) {
			pressed.set(std::uint64_t(key), true);
		}
		// A null pad list with a count of 0 leaves the keyboard as the only source of actions.
		EXPECT_EQ(ControlScheme::FetchPressedActions(pressed, nullptr, 0), c.actions);
	}
	// With the keyboard allowed these keys would give Fire and Up, so the 0 covers both the fixed
	// confirm keys and the bound ones.
	EXPECT_EQ(pressedFor({KeySym::RETURN, KeySym::W}, {}, false, true), 0u) << "keyboard left out";
}

TEST(ControlSchemeTest, GamepadButtonsFollowTheMenuRulesAndAxesTheirThresholds)
{
	ControlScheme::Reset();
	using ButtonName = Vorn::JoyMapping::ButtonName;
	using AxisName = Vorn::JoyMapping::AxisName;
	// Y stays ChangeWeapon even when the binding names another button.
	ControlScheme::GetMappings(0, PlayerAction::ChangeWeapon).clear();
	// Takes the place of all of player 0's ChangeWeapon codes, so the Y case below can't get its
	// action from a binding.
	ControlScheme::GetMappings(0, PlayerAction::ChangeWeapon).push_back({0x80000009u});
	// Masks are compared whole: A gives Fire without Jump, while the key V above gives both. The
	// pairs of axis values sit on either side of each limit, which itself counts: 0.40 for a stick
	// in either direction, 0.02 for a trigger.
	const struct
	{
		const char* name;
		GamepadState pad;
		std::uint32_t actions;
	} cases[] = {
		{"A", padWithButton(ButtonName::A), bit(PlayerAction::Fire)},
		{"X", padWithButton(ButtonName::X), bit(PlayerAction::Fire)},
		{"B", padWithButton(ButtonName::B), bit(PlayerAction::Menu)},
		{"Start", padWithButton(ButtonName::Start), bit(PlayerAction::Menu)},
		{"Y", padWithButton(ButtonName::Y), bit(PlayerAction::ChangeWeapon)},
		{"left shoulder", padWithButton(ButtonName::LeftShoulder), 0},
		{"d-pad up", padWithButton(ButtonName::DPadUp), bit(PlayerAction::Up)},
		{"stick 0.39", padWithAxis(AxisName::LeftY, 0.39f), 0},
		{"stick 0.40", padWithAxis(AxisName::LeftY, 0.40f), bit(PlayerAction::Down) | bit(PlayerAction::Buttstomp)},
		{"stick -0.40", padWithAxis(AxisName::LeftX, -0.40f), bit(PlayerAction::Left)},
		{"trigger 0.019", padWithAxis(AxisName::RightTrigger, 0.019f), 0},
		{"trigger 0.02", padWithAxis(AxisName::RightTrigger, 0.02f), bit(PlayerAction::Fire)},
		{"left trigger 0.02", padWithAxis(AxisName::LeftTrigger, 0.02f), bit(PlayerAction::Run)},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// The single pad gets index 0, so the bindings that name pad 0 are the ones it can match.
		EXPECT_EQ(pressedFor({}, {c.pad}), c.actions);
		EXPECT_EQ(pressedFor({}, {c.pad}, true, false), 0u) << "gamepads left out";
	}
	// The mappings are shared by the whole process, so the changed ChangeWeapon binding would
	// otherwise carry over into later tests.
	ControlScheme::Reset();
}

TEST(ControlSchemeTest, AGamepadBeyondTheConnectedOnesIsIgnored)
{
	ControlScheme::Reset();
	using ButtonName = Vorn::JoyMapping::ButtonName;
	// Player 4 is bound to pad 3: with two pads connected, nothing of pad 3 counts.
	ControlScheme::GetMappings(3, PlayerAction::Up).clear();
	// Pad 3, button 11, the d-pad's up.
	ControlScheme::GetMappings(3, PlayerAction::Up).push_back({0x8003000Bu});
	// Pad 1 is connected and pressed in both lists, so player 1's own Up would set the bit and
	// hide what the other pads do.
	ControlScheme::GetMappings(1, PlayerAction::Up).clear();
	const GamepadState pressed = padWithButton(ButtonName::DPadUp);
	const GamepadState* two[] = {&pressed, &pressed};
	Vorn::BitArray keys(228);
	// Pad 0 is player 1's: its d-pad counts.
	EXPECT_EQ(ControlScheme::FetchPressedActions(keys, two, 2), bit(PlayerAction::Up));
	// With pads 0 and 1 now unbound for Up, the bindings left are those of pads 2 and 3. A count
	// of 2 puts both out of range and gives 0; the list of four brings them back in.
	ControlScheme::GetMappings(0, PlayerAction::Up).clear();
	EXPECT_EQ(ControlScheme::FetchPressedActions(keys, two, 2), 0u);
	const GamepadState* four[] = {&pressed, &pressed, &pressed, &pressed};
	EXPECT_EQ(ControlScheme::FetchPressedActions(keys, four, 4), bit(PlayerAction::Up));
	ControlScheme::Reset();
}
