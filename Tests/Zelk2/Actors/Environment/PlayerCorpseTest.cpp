// The player's corpse: without a colour key it shows the plain character sheet and holds no palette
// row; two corpses of one player share its row, a reference each, and each gives its own back; the
// real player's dying leaves one, which the level's return to its checkpoint keeps and which no state
// record of the level holds.

#include "../ExtrasTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Environment/PlayerCorpse.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include <gtest/gtest.h>

using Zelk2::ContentResolver;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::PlayerCorpse;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	/** A corpse's parameter bytes: the player type, facing left, the colour key little-endian. */
	std::vector<std::uint8_t> corpseOf(PlayerType type, bool facingLeft, std::uint32_t colorKey)
	{
		// For example, the key 0x5A3C1E07 becomes the bytes 07 1E 3C 5A. The last shift needs no
		// mask, because only eight bits of a 32-bit value are left after it.
		return {std::uint8_t(type), std::uint8_t(facingLeft ? 1 : 0), std::uint8_t(colorKey & 0xFF), std::uint8_t((colorKey >> 8) & 0xFF),
			std::uint8_t((colorKey >> 16) & 0xFF), std::uint8_t(colorKey >> 24)};
	}

	// googletest builds a new fixture for each test, so every test gets a run of its own and no
	// corpse carries over from one to the next.
	class PlayerCorpseTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// A fatal failure in here keeps the test body from running, so the bodies may use the
			// level and its player unchecked.
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
			ASSERT_TRUE(extras.settle());
		}

		// The tests drop the returned pointer to make a corpse give back its palette row, so no
		// other owner may outlive it.
		std::shared_ptr<PlayerCorpse> corpse(PlayerType type, bool facingLeft, std::uint32_t colorKey)
		{
			return extras.run.create<PlayerCorpse>({200.0f, 250.0f}, {}, Zelk2::EventType::Empty, corpseOf(type, facingLeft, colorKey));
		}

		ExtrasTesting::ExtrasRun extras;
	};

	TEST_F(PlayerCorpseTest, ACorpseWithoutAColourKeyShowsThePlainSheetAndHoldsNoPaletteRow)
	{
		struct Case
		{
			PlayerType type;
			const char* path;
		};
		// The fourth case expects the first one's path: Zivo has no sheet of its own here and
		// shows Zelk's.
		for (const Case& c : {Case{PlayerType::Zelk, "Interactive/PlayerZelk"}, Case{PlayerType::Brix, "Interactive/PlayerBrix"},
				 Case{PlayerType::Ivra, "Interactive/PlayerIvra"}, Case{PlayerType::Zivo, "Interactive/PlayerZelk"}}) {
			SCOPED_TRACE(c.path);
			std::shared_ptr<PlayerCorpse> plain = corpse(c.type, true, 0);
			// Both fields use -1 for "no row"; a real offset is a row number times the palette
			// size.
			EXPECT_EQ(plain->_paletteOffset, -1);
			EXPECT_EQ(plain->_renderer._paletteOverride, -1);
			ASSERT_NE(plain->_metadata, nullptr);
			EXPECT_EQ(Testing::str(plain->_metadata->Path), c.path);
			// This compares pointers, not contents: a keyless corpse must hold the very object the
			// resolver hands out for the path.
			EXPECT_EQ(plain->_metadata, ContentResolver::Get().RequestMetadata(c.path, false)) << "the shared sheet";
			ASSERT_NE(plain->_animation, nullptr);
			EXPECT_EQ(plain->_animation->State, 0x20000000u);
			EXPECT_TRUE(plain->IsFacingLeft());
			EXPECT_FALSE(plain->GetState(ActorState::ActorCollisions | ActorState::Freezable));
			EXPECT_TRUE(plain->GetState(ActorState::KeepOnCheckpointReturn));
		}
		EXPECT_FALSE(corpse(PlayerType::Zelk, false, 0)->IsFacingLeft());
	}

	TEST_F(PlayerCorpseTest, TwoCorpsesOfOnePlayerShareItsPaletteRowAReferenceEach)
	{
		// Not zero, so the corpse is recoloured, and its four bytes all differ.
		constexpr std::uint32_t Key = 0x5A3C1E07u;
		std::shared_ptr<PlayerCorpse> first = corpse(PlayerType::Brix, false, Key);
		ASSERT_GE(first->_paletteOffset, ContentResolver::FirstPlayerPalette * ContentResolver::PaletteSize);
		// The offset counts palette entries while the references are counted by row, hence the
		// division.
		const std::int32_t row = first->_paletteOffset / ContentResolver::PaletteSize;
		EXPECT_EQ(first->_renderer._paletteOverride, first->_paletteOffset);
		EXPECT_NE(first->_metadata, ContentResolver::Get().RequestMetadata("Interactive/PlayerBrix", false)) << "a sheet of its own to recolour";
		EXPECT_EQ(ContentResolver::Get().GetPlayerPaletteReferences(row), 1);

		std::shared_ptr<PlayerCorpse> second = corpse(PlayerType::Brix, false, Key);
		EXPECT_EQ(second->_paletteOffset, first->_paletteOffset);
		EXPECT_EQ(ContentResolver::Get().GetPlayerPaletteReferences(row), 2);
		// Another character of the same colours is recoloured differently: a row of its own.
		std::shared_ptr<PlayerCorpse> other = corpse(PlayerType::Zelk, false, Key);
		EXPECT_NE(other->_paletteOffset, first->_paletteOffset);

		// The count goes from 2 to 1 and then to 0. The third corpse is still alive, but it holds
		// another row and does not affect this one.
		first.reset();
		EXPECT_EQ(ContentResolver::Get().GetPlayerPaletteReferences(row), 1) << "the row stays with the other corpse";
		second.reset();
		EXPECT_EQ(ContentResolver::Get().GetPlayerPaletteReferences(row), 0);
	}

	TEST_F(PlayerCorpseTest, TheDyingPlayersCorpseStaysThroughTheReturnToItsCheckpointAndIsInNoStateRecord)
	{
		Player& player = extras.player();
		player._lives = 3;
		// The record is copied with its explicit length, so zero bytes inside it do not cut the
		// comparison short.
		const auto stateRecord = [&]() {
			Haxel::IO::MemoryStream out(256);
			extras.run.level().WriteActorStates(out);
			return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
		};
		// Taken while there is no corpse yet, as the reference for the last check.
		const std::string before = stateRecord();

		player._hitPoints = 1;
		ASSERT_TRUE(player.TakeDamage(1, 0.0f, true));
		// The loop ends at the first recorded death; the limit of 120 frames turns a dying that
		// never ends into a failure below instead of a hang.
		for (std::int32_t i = 0; i < 120 && extras.run.level().deaths.empty(); i++) {
			extras.run.step();
		}
		ASSERT_EQ(extras.run.level().deaths.size(), 1u) << "the dying ended and the level returned to the checkpoint";
		extras.run.step(5);
		const std::vector<PlayerCorpse*> corpses = extras.run.actorsOf<PlayerCorpse>();
		// Fatal on a wrong count, since the next line reads the first element.
		ASSERT_EQ(corpses.size(), 1u);
		EXPECT_EQ(corpses[0]->_animation->State, 0x20000000u);

		// Again, by the level itself.
		extras.run.level().ReturnToCheckpoint(&player);
		extras.run.step();
		EXPECT_EQ(extras.run.actorsOf<PlayerCorpse>().size(), 1u);
		// Equal bytes also mean that the second return left the recorded actors as they were
		// before the dying.
		EXPECT_EQ(stateRecord(), before) << "the corpse is not among the actors a state keeps";
	}
}
