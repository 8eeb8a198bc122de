// An actor's sounds and lights: a variant of a metadata sound drawn at random and handed to the
// level with where and how to play it, nothing for a sound the metadata lacks, and the lights the
// lighting pass keeps of what every actor emits.

#include "../../../Vorn/Audio/AudioTestSupport.h"
#include "../ActorHarness.h"

#include <Zelk2/Rendering/LightingRenderPass.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using ActorTesting::ProbeActor;
using Zelk2::EventType;
using Zelk2::Actors::LightEmitter;
namespace Probe = ActorTesting::Probe;

namespace
{
	/** A probe that emits the lights a test gives it. */
	class LampActor : public ProbeActor
	{
	public:
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override
		{
			for (const LightEmitter& light : emitted) {
				lights.emplace_back() = light;
			}
		}
		std::vector<LightEmitter> emitted;
	};

	LightEmitter light(float x, float y, float intensity, float brightness, float farRadius, float extent = 0.0f)
	{
		LightEmitter emitter{};
		emitter.Pos = Vorn::Vector2f(x, y);
		emitter.Intensity = intensity;
		emitter.Brightness = brightness;
		emitter.RadiusNear = 1.0f;
		emitter.RadiusFar = farRadius;
		emitter.Extent = extent;
		return emitter;
	}

	class ActorBaseSoundsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ActorTesting::writeProbeContent(run);
			const std::string wav = AudioTesting::MakeWav(AudioTesting::WavSpec{}, std::string(64, '\0'));
			for (const char* name : {"Animations/Test/Hit1.wav", "Animations/Test/Hit2.wav", "Animations/Test/Hit3.wav"}) {
				run.content().folder().Write(name, wav);
			}
			LevelSpec spec;
			spec.rows = {"........", "........", "........", "########"};
			ASSERT_TRUE(run.start(spec));
		}

		AudioTesting::RegisteredDevice<AudioTesting::FakeAudioDevice> _device;
		ActorRun run;
	};

	TEST_F(ActorBaseSoundsTest, AVariantIsDrawnAtRandomAndPlayedWhereAndHowTheCallAsks)
	{
		auto actor = run.spawn<ProbeActor>({40.0f, 60.0f}, {}, EventType::Empty, ActorTesting::showing());
		// A headless resolver reads no sound paths and loads no samples: this test gives the sound its three
		// variants and lets the resolver load them on first use.
		Zelk2::Resources::SoundEntry& entry = actor->_metadata->Sounds.find(Haxel::Containers::StringView(Probe::Sound))->second;
		entry.Paths = {"Test/Hit1.wav", "Test/Hit2.wav", "Test/Hit3.wav"};
		Zelk2::ContentResolver::Get().SetHeadless(false);
		actor->PlaySfx(Probe::Sound);
		Zelk2::ContentResolver::Get().SetHeadless(true);
		ASSERT_EQ(run.level().sounds.size(), 1u);
		ASSERT_EQ(entry.Buffers.size(), 3u);
		ASSERT_NE(run.level().sounds[0].Buffer, nullptr);
		run.level().sounds.clear();

		std::map<Vorn::AudioBuffer*, int> plays;
		for (int i = 0; i < 300; i++) {
			actor->PlaySfx(Probe::Sound, 0.5f, 1.25f);
		}
		for (const ActorTesting::SoundCall& call : run.level().sounds) {
			plays[call.Buffer]++;
			EXPECT_TRUE(call.SourceRelative);
			EXPECT_EQ(call.Position, Vorn::Vector3f(0.0f, 0.0f, 0.0f));
			EXPECT_EQ(call.Flags, 0u);
			EXPECT_EQ(call.Gain, 0.5f);
			EXPECT_EQ(call.Pitch, 1.25f);
		}
		ASSERT_EQ(plays.size(), 3u);
		for (const auto& [buffer, count] : plays) {
			EXPECT_GT(count, 70);
			EXPECT_LT(count, 130);
		}

		run.level().sounds.clear();
		actor->PlaySfxAtPosition(Probe::Sound, 0.8f);
		actor->MoveBy({100.0f, 0.0f});
		actor->PlaySfxAtPositionEx(Probe::Sound, Zelk2::Actors::ActorBase::SfxLoop, 0.3f, 0.9f);
		ASSERT_EQ(run.level().sounds.size(), 2u);
		const ActorTesting::SoundCall& placed = run.level().sounds[0];
		EXPECT_FALSE(placed.SourceRelative);
		EXPECT_EQ(placed.Position, Vorn::Vector3f(40.0f, 60.0f, 0.0f));
		EXPECT_EQ(placed.Pitch, 1.0f);
		EXPECT_EQ(placed.Identifier, Probe::Sound);
		const ActorTesting::SoundCall& looping = run.level().sounds[1];
		EXPECT_EQ(looping.Position, Vorn::Vector3f(140.0f, 60.0f, 0.0f));
		EXPECT_EQ(looping.Flags, 0x02u);
		EXPECT_EQ(looping.Gain, 0.3f);
		EXPECT_EQ(looping.Pitch, 0.9f);
	}

	TEST_F(ActorBaseSoundsTest, ASoundTheMetadataLacksOrAnActorWithoutMetadataPlaysNothing)
	{
		auto actor = run.spawn<ProbeActor>({40.0f, 60.0f}, {}, EventType::Empty, ActorTesting::showing());
		EXPECT_EQ(actor->PlaySfx("Missing"), nullptr);
		auto bare = run.spawn<ProbeActor>({40.0f, 60.0f});
		EXPECT_EQ(bare->PlaySfxAtPosition(Probe::Sound), nullptr);
		EXPECT_TRUE(run.level().sounds.empty());

		// A headless resolver loads no samples: the level is asked with no buffer, which plays nothing.
		EXPECT_EQ(actor->PlaySfx(Probe::Sound), nullptr);
		ASSERT_EQ(run.level().sounds.size(), 1u);
		EXPECT_EQ(run.level().sounds[0].Buffer, nullptr);
	}

	TEST_F(ActorBaseSoundsTest, TheLightingPassKeepsOnlyLightsThatCanLightTheView)
	{
		auto lamp = run.spawn<LampActor>({40.0f, 60.0f});
		lamp->emitted = {
			light(50.0f, 50.0f, 1.0f, 0.0f, 20.0f),
			// A far radius of 0 is nothing, even at full intensity.
			light(50.0f, 50.0f, 1.0f, 1.0f, 0.0f),
			light(50.0f, 50.0f, 0.0f, 0.0f, 20.0f),
			light(50.0f, 50.0f, 0.0f, 0.4f, 20.0f),
			// Its reach touches the view's right edge only; the ring reaches in.
			light(120.0f, 50.0f, 1.0f, 0.0f, 20.0f),
			light(120.0f, 50.0f, 1.0f, 0.0f, 20.0f, 5.0f),
		};
		auto dark = run.spawn<ProbeActor>({40.0f, 60.0f});
		static_cast<void>(dark);
		// What the pass draws of a frame: every actor's lights, each turned into quads only where it can
		// light the view.
		Haxel::Containers::SmallVector<LightEmitter, 8> gathered;
		for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : run.level().GetActors()) {
			actor->OnEmitLights(gathered);
		}
		ASSERT_EQ(gathered.size(), lamp->emitted.size());
		const Vorn::Rectf view(0.0f, 0.0f, 100.0f, 100.0f);
		std::vector<LightEmitter> kept;
		for (const LightEmitter& emitted : gathered) {
			Haxel::Containers::SmallVector<float, 0> vertices;
			const std::int32_t quads = Zelk2::Rendering::LightingRenderPass::AppendLight(emitted, view, vertices);
			EXPECT_EQ(vertices.size(), std::size_t(quads) * 4 * Zelk2::Rendering::LightingRenderPass::FloatsPerVertex);
			if (quads > 0) {
				kept.push_back(emitted);
			}
		}
		ASSERT_EQ(kept.size(), 3u);
		EXPECT_EQ(kept[0].Intensity, 1.0f);
		EXPECT_EQ(kept[1].Brightness, 0.4f);
		EXPECT_EQ(kept[2].Extent, 5.0f);

		// The primary lights are all the lights unless a class says otherwise.
		Haxel::Containers::SmallVector<LightEmitter, 8> primary;
		lamp->OnEmitPrimaryLights(primary);
		EXPECT_EQ(primary.size(), lamp->emitted.size());
	}
}
