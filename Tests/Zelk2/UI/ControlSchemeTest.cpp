// The default bindings of the four players.

#include <Zelk2/UI/ControlScheme.h>

#include <gtest/gtest.h>

#include <vector>

using Zelk2::PlayerAction;
using Zelk2::UI::ControlScheme;

namespace
{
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
	ControlScheme::GetMappings(0, PlayerAction::Left).clear();
	ControlScheme::GetMappings(2, PlayerAction::Console).push_back({77});
	ControlScheme::Reset();

	const struct
	{
		int player;
		PlayerAction action;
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
	for (int p = 0; p < ControlScheme::MaxSupportedPlayers; p++) {
		EXPECT_EQ(codesOf(p, PlayerAction::Down), codesOf(p, PlayerAction::Buttstomp)) << "player " << p;
	}
}
