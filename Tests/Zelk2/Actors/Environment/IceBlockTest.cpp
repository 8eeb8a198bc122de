// The ice block the level puts on a frozen tile: freezing the tile again resets its 200 frames
// instead of making a second block; a block whose tile is destroyed vanishes silently; at the end of
// its life it breaks with the flash and the level's "IceBreak", throwing five shards into each clear
// tile beside and below it and none into solid ones.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Environment/IceBlock.h>
#include <Zelk2/Actors/Explosion.h>

#include <gtest/gtest.h>

using ActorTesting::ActorRun;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Explosion;
using Zelk2::Actors::RendererType;
using Zelk2::Actors::Environment::IceBlock;

using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;

namespace
{
	/** The destructible tile 'x' at column 5, row 6, with the neighbours the test gives around it. */
	std::vector<std::string> rowsAround(char left, char right, char below)
	{
		std::vector<std::string> rows(9, std::string(12, '.'));
		rows[6][4] = left;
		rows[6][5] = 'x';
		rows[6][6] = right;
		rows[7][5] = below;
		rows[8] = std::string(12, '#');
		return rows;
	}

	constexpr std::int32_t TileX = 5 * 32 + 16;
	constexpr std::int32_t TileY = 6 * 32 + 16;

	struct FrozenTile
	{
		explicit FrozenTile(std::vector<std::string> rows)
		{
			ExtrasTesting::writeExtrasContent(run);
			ActorTesting::LevelSpec spec;
			spec.rows = std::move(rows);
			started = run.start(spec);
			run.level().keepAdded = true;
		}

		IceBlock* block()
		{
			const std::vector<IceBlock*> blocks = run.actorsOf<IceBlock>();
			return (blocks.size() == 1 ? blocks[0] : nullptr);
		}

		/** The explosions of `type` made since the start, with where they are. */
		std::vector<Explosion*> explosions(std::int32_t type)
		{
			std::vector<Explosion*> found;
			for (Explosion* explosion : run.level().addedOf<Explosion>()) {
				if (explosion->_type == type) {
					found.push_back(explosion);
				}
			}
			return found;
		}

		ActorRun run;
		bool started = false;
	};

	TEST(IceBlockTest, FreezingTheTileAgainResetsItsLifeInsteadOfMakingASecondBlock)
	{
		FrozenTile level(rowsAround('.', '.', '.'));
		ASSERT_TRUE(level.started);
		level.run.level().OnTileFrozen(TileX, TileY);
		IceBlock* ice = level.block();
		ASSERT_NE(ice, nullptr);
		EXPECT_EQ(ice->_renderer.GetRendererType(), RendererType::FrozenMask);
		EXPECT_FALSE(ice->GetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable));
		EXPECT_TRUE(ice->GetState(ActorState::BoxOnlyCollisions | ActorState::ActorCollisions));
		EXPECT_EQ(Testing::str(ice->_metadata->Path), "Object/IceBlock");
		level.run.step(50);
		EXPECT_FLOAT_EQ(ice->_timeLeft, 150.0f);
		level.run.level().OnTileFrozen(TileX, TileY);
		ASSERT_EQ(level.block(), ice) << "no second block";
		EXPECT_FLOAT_EQ(ice->_timeLeft, 200.0f);
		level.run.step(199);
		EXPECT_EQ(level.block(), ice) << "it lasts 200 frames from the second freezing";
		level.run.step(2);
		EXPECT_EQ(level.block(), nullptr);
	}

	TEST(IceBlockTest, ABlockWhoseTileIsDestroyedVanishesSilently)
	{
		FrozenTile level(rowsAround('.', '.', '.'));
		ASSERT_TRUE(level.started);
		level.run.level().OnTileFrozen(TileX, TileY);
		ASSERT_NE(level.block(), nullptr);
		level.run.step(10);
		// A Blaster shot breaks the tile under the ice.
		WeaponTesting::Firing firing;
		firing.position = Vorn::Vector2f(float(TileX) - 60.0f, float(TileY));
		WeaponTesting::fireBlaster(level.run, firing);
		for (std::int32_t i = 0; i < 20 && level.block() != nullptr; i++) {
			level.run.step();
		}
		EXPECT_TRUE(level.run.level().GetTileMap()->IsTileClear(5, 6)) << "the shot broke the tile";
		EXPECT_EQ(level.block(), nullptr);
		EXPECT_EQ(level.run.level().countCommonSounds("IceBreak"), 0u);
		EXPECT_TRUE(level.explosions(Explosion::IceShard).empty());
		EXPECT_TRUE(level.explosions(Explosion::IceFlash).empty());
	}

	TEST(IceBlockTest, ItBreaksWithShardsIntoTheClearNeighboursOnly)
	{
		struct Case
		{
			char left, right, below;
			std::size_t leftShards, rightShards, belowShards;
		};
		for (const Case& c : {Case{'.', '.', '.', 5, 5, 5}, Case{'#', '#', '.', 0, 0, 5}, Case{'#', '#', '#', 0, 0, 0}, Case{'.', '#', '#', 5, 0, 0}}) {
			SCOPED_TRACE(std::string() + c.left + c.right + c.below);
			FrozenTile level(rowsAround(c.left, c.right, c.below));
			ASSERT_TRUE(level.started);
			level.run.level().OnTileFrozen(TileX, TileY);
			IceBlock* ice = level.block();
			ASSERT_NE(ice, nullptr);
			const std::int32_t x = std::int32_t(ice->_position.X);
			const std::int32_t y = std::int32_t(ice->_position.Y);
			level.run.step(201);
			EXPECT_EQ(level.block(), nullptr);
			std::size_t left = 0, right = 0, below = 0;
			for (Explosion* shard : level.explosions(Explosion::IceShard)) {
				const Vorn::Vector3i at = shard->_activationPos;
				EXPECT_EQ(at.Z, 510);
				if (at.X == x - 24) {
					EXPECT_GE(at.Y, y - 16);
					EXPECT_LE(at.Y, y + 15);
					left++;
				} else if (at.X == x + 24) {
					right++;
				} else {
					EXPECT_EQ(at.Y, y + 24);
					EXPECT_GE(at.X, x - 16);
					EXPECT_LE(at.X, x + 15);
					below++;
				}
			}
			EXPECT_EQ(left, c.leftShards);
			EXPECT_EQ(right, c.rightShards);
			EXPECT_EQ(below, c.belowShards);
			const std::vector<Explosion*> flash = level.explosions(Explosion::IceFlash);
			ASSERT_EQ(flash.size(), 1u);
			EXPECT_EQ(flash[0]->_activationPos, Vorn::Vector3i(x, y, 590));
			EXPECT_EQ(level.run.level().countCommonSounds("IceBreak"), 1u);
		}
	}
}
