// The mirror of a Thunderbolt shot: it throws the beam's sparks in its first 26 frames at a time
// factor of 1 (while the beam's age, 0.123 a frame, is below pi) and none after, and its lights are
// the beam's, along its rotation and facing, in every frame; an animation above 2 is an upgraded beam.

#include "MirrorTestSupport.h"

#include <Vorn/Base/Random.h>
#include <Zelk2/Actors/Multiplayer/ThunderboltShotMirror.h>
#include <Zelk2/Actors/Weapons/ThunderboltShot.h>

#include <gtest/gtest.h>

#include <cmath>

using MirrorTesting::Look;
using MirrorTesting::MirrorTest;
using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::Multiplayer::ThunderboltShotMirror;
using Zelk2::Actors::Weapons::ThunderboltShot;

namespace
{
	Look beamLook(float rotation, std::uint8_t flags = MirrorTesting::Visible, std::int32_t animation = 0)
	{
		Look look;
		look.path = std::string(ThunderboltShot::Content::MetadataPath.data(), ThunderboltShot::Content::MetadataPath.size());
		look.rotation = rotation;
		look.flags = flags;
		look.animation = animation;
		return look;
	}

	/** The beam's lights as the shot itself emits them. */
	std::vector<LightEmitter> beamLights(Vorn::Vector2f start, Vorn::Vector2f end, bool upgraded, float phase)
	{
		Haxel::Containers::SmallVector<LightEmitter, 8> lights;
		ThunderboltShot::EmitBeamLights(lights, start, end, upgraded, phase);
		return std::vector<LightEmitter>(lights.begin(), lights.end());
	}

	void expectSameLights(const std::vector<LightEmitter>& actual, const std::vector<LightEmitter>& expected)
	{
		ASSERT_EQ(actual.size(), expected.size());
		for (std::size_t i = 0; i < actual.size(); i++) {
			EXPECT_NEAR(actual[i].Pos.X, expected[i].Pos.X, 1.0e-3f);
			EXPECT_NEAR(actual[i].Pos.Y, expected[i].Pos.Y, 1.0e-3f);
			EXPECT_FLOAT_EQ(actual[i].Intensity, expected[i].Intensity);
			EXPECT_FLOAT_EQ(actual[i].RadiusFar, expected[i].RadiusFar);
		}
	}

	TEST_F(MirrorTest, AThunderboltMirrorThrowsSparksOnlyInItsFirst26FramesAndLightsItsBeamEveryFrame)
	{
		auto mirror = MirrorTesting::mirror<ThunderboltShotMirror>(run, {100.0f, 100.0f});
		constexpr float Angle = 0.5f;
		MirrorTesting::sync(*mirror, beamLook(Angle));
		ASSERT_NE(mirror->_metadata, nullptr);
		const Vorn::Vector2f start = mirror->_position;
		const Vorn::Vector2f end = start + Vorn::Vector2f(140.0f * std::cos(Angle), 140.0f * std::sin(Angle));

		// Every throw of sparks draws from the shared generator, whether a spark then lands or not.
		std::vector<std::int32_t> throwing;
		std::int32_t lit = 0;
		for (std::int32_t frame = 1; frame <= 40; frame++) {
			const std::uint64_t before = Vorn::Random().GetState();
			mirror->OnUpdate(1.0f);
			if (Vorn::Random().GetState() != before) {
				throwing.push_back(frame);
			}
			SCOPED_TRACE(frame);
			const std::vector<LightEmitter> lights = WeaponTesting::lightsOf(*mirror);
			expectSameLights(lights, beamLights(start, end, false, mirror->_beamPhase));
			lit += (lights.empty() ? 0 : 1);
		}
		std::vector<std::int32_t> first26(26);
		for (std::int32_t i = 0; i < 26; i++) {
			first26[std::size_t(i)] = i + 1;
		}
		EXPECT_EQ(throwing, first26);
		EXPECT_NEAR(mirror->_beamPhase, 40 * 0.123f, 1.0e-4f);
		// The beam's lights fade out with its age as the shot's own do.
		EXPECT_EQ(lit, 25);
	}

	TEST_F(MirrorTest, AThunderboltMirrorFacingLeftLightsItsBeamBackwardsAndAnAnimationAbove2IsUpgraded)
	{
		struct Case
		{
			std::uint8_t flags;
			std::int32_t animation;
			float direction;
			bool upgraded;
		};
		for (const Case c : {Case{MirrorTesting::Visible, 0, 1.0f, false}, Case{MirrorTesting::Visible | 0x10, 2, -1.0f, false},
				 Case{MirrorTesting::Visible | 0x10, 3, -1.0f, true}, Case{MirrorTesting::Visible, 4, 1.0f, true}}) {
			SCOPED_TRACE(c.animation);
			auto mirror = MirrorTesting::mirror<ThunderboltShotMirror>(run, {300.0f, 100.0f});
			MirrorTesting::sync(*mirror, beamLook(0.0f, c.flags, c.animation));
			EXPECT_EQ(mirror->_upgraded, c.upgraded);
			mirror->OnUpdate(1.0f);
			const Vorn::Vector2f start = mirror->_position;
			expectSameLights(WeaponTesting::lightsOf(*mirror), beamLights(start, start + Vorn::Vector2f(140.0f * c.direction, 0.0f), c.upgraded, 0.123f));
		}
	}
}
