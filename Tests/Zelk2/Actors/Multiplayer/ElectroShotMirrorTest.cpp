// The mirror of an Electro shot, with its sheets made into textures (a window is open): its first
// burst of particles comes in its second frame at a time factor of 1 and one comes in every frame
// after; its light grows 0.4 pixels of far radius a frame; an animation of 2 is an upgraded shot, and
// it keeps following its history while it is not shown.

#include "MirrorTestSupport.h"

#include <Zelk2/Actors/Multiplayer/ElectroShotMirror.h>
#include <Zelk2/Actors/Weapons/ElectroShot.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

using MirrorTesting::DrawnMirrorTest;
using MirrorTesting::Look;
using Zelk2::Actors::Multiplayer::ElectroShotMirror;
using Zelk2::Actors::Weapons::ElectroShot;

namespace
{
	Look electroLook(std::int32_t animation = 0)
	{
		Look look;
		look.path = std::string(ElectroShot::Content::MetadataPath.data(), ElectroShot::Content::MetadataPath.size());
		look.animation = animation;
		return look;
	}

	TEST_F(DrawnMirrorTest, AnElectroMirrorThrowsItsFirstParticlesInItsSecondFrameAndThenEveryFrameWithAGrowingLight)
	{
		auto mirror = MirrorTesting::mirror<ElectroShotMirror>(*run, {100.0f, 100.0f});
		EXPECT_TRUE(mirror->_interpolateWhileInvisible);
		MirrorTesting::sync(*mirror, electroLook());
		const auto& debris = run->level().GetTileMap()->GetDebrisList();
		std::vector<std::size_t> added;
		for (std::int32_t frame = 1; frame <= 5; frame++) {
			const std::size_t before = debris.size();
			mirror->OnUpdate(1.0f);
			added.push_back(debris.size() - before);

			SCOPED_TRACE(frame);
			const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*mirror);
			ASSERT_EQ(lights.size(), 1u);
			EXPECT_EQ(lights[0].Pos, mirror->_position);
			EXPECT_FLOAT_EQ(lights[0].RadiusFar, 12.0f + 0.4f * float(frame));
			EXPECT_EQ(lights[0].RadiusNear, 0.0f);
			EXPECT_FLOAT_EQ(lights[0].Intensity, 0.4f + 0.016f * float(frame));
			EXPECT_FLOAT_EQ(lights[0].Brightness, 0.2f + 0.02f * float(frame));
		}
		// A burst is six pieces of the ring and two sparks.
		EXPECT_EQ(added, (std::vector<std::size_t>{0, 8, 8, 8, 8}));
	}

	TEST_F(DrawnMirrorTest, AnElectroMirrorIsUpgradedByAnimation2Only)
	{
		for (const auto& [animation, upgraded] : {std::pair{0, false}, std::pair{1, false}, std::pair{2, true}, std::pair{3, false}}) {
			SCOPED_TRACE(animation);
			auto mirror = MirrorTesting::mirror<ElectroShotMirror>(*run);
			MirrorTesting::sync(*mirror, electroLook(animation));
			EXPECT_EQ(mirror->_upgraded, upgraded);
		}
	}
}
