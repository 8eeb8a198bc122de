#pragma once

// The tests of a client's mirrors: the actor harness's real level (headless, or with textures in a
// test that opens a window, `DrawnMirrorTest`), a fake clock for the history, a player-like metadata
// file named as a character's ("Mirror/PlayerBrix": standing, walking, the rev-up pose and its dust) and
// the shots' content. Mirrors are made and activated as the creation handler does, and not added to
// the level: a test runs their frames itself, so that nothing but the mirror moves the generator.

#include "../ActorHarness.h"
#include "../Weapons/WeaponTestSupport.h"
#include "../../ContentTestSupport.h"

#include <Vorn/Graphics/RenderTestSupport.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include <memory>
#include <string>
#include <vector>

namespace MirrorTesting
{
	using Zelk2::Actors::Multiplayer::RemoteActor;

	/** A character's metadata file by its name: the palette of Brix recolours it. */
	inline constexpr const char* PlayerPath = "Mirror/PlayerBrix";
	/** Its animation states. */
	inline constexpr std::int32_t Standing = 1;
	inline constexpr std::int32_t Walking = 6;
	/** A character's rev-up pose, and the dust its rev-up throws. */
	inline constexpr std::int32_t RevUp = 0x80000;
	inline constexpr std::int32_t RevUpDust = 0x4F000010;

	/** The flag byte of a mirror that is shown. */
	inline constexpr std::uint8_t Visible = 0x04;

	/** An open room with a floor. */
	inline ActorTesting::LevelSpec room()
	{
		ActorTesting::LevelSpec spec;
		spec.rows = {
			"########################################",
			"#......................................#",
			"#......................................#",
			"#......................................#",
			"#......................................#",
			"#......................................#",
			"#......................................#",
			"########################################",
		};
		return spec;
	}

	inline void writeMirrorContent(const ActorTesting::ActorRun& run)
	{
		run.writeSheet("Mirror/Player.aura", ActorTesting::sheet(16, 16, 4, 8, 8));
		Fixtures::MetadataFile file;
		file.animations = {ActorTesting::animation("Standing", "Mirror/Player.aura", {Standing}, 1.0f),
			ActorTesting::animation("Walking", "Mirror/Player.aura", {Walking}, 0.5f),
			ActorTesting::animation("RevUp", "Mirror/Player.aura", {RevUp}, 0.5f),
			ActorTesting::animation("RevUpDust", "Mirror/Player.aura", {RevUpDust}, 0.5f)};
		run.writeMetadata(PlayerPath, file);
		WeaponTesting::writeWeaponContent(run);
	}

	/** What the server says of an actor's looks. */
	struct Look
	{
		std::uint8_t flags = Visible;
		std::uint32_t stateBits = 0;
		std::string path = PlayerPath;
		std::int32_t animation = Standing;
		float rotation = 0.0f;
		std::int32_t rendererType = 0;
		std::int32_t blendingMode = 1;
	};

	inline void sync(RemoteActor& mirror, const Look& look)
	{
		mirror.SyncWithServer(look.flags, look.stateBits, Haxel::Containers::StringView(look.path.data(), look.path.size()), Zelk2::AnimState(look.animation),
			look.rotation, 1.0f, 1.0f, look.rendererType, look.blendingMode);
	}

	/** A mirror of class `T` at `position`, activated in `run`'s level. */
	template<class T = RemoteActor>
	std::shared_ptr<T> mirror(ActorTesting::ActorRun& run, Vorn::Vector2f position = {200.0f, 100.0f})
	{
		return run.create<T>(position);
	}

	/** A headless level with the mirrors' content; the clock stands at 1 s until a test moves it. */
	class MirrorTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			writeMirrorContent(run);
			ASSERT_TRUE(run.start(room()));
			ActorTesting::ActorRun::reseed();
		}

		/** Moves the clock by `ms` milliseconds. */
		void advanceMs(double ms)
		{
			clock.advanceSeconds(ms / 1000.0);
		}

		ActorTesting::FakeClock clock;
		ActorTesting::ActorRun run;
	};

	/** The same level with its sheets made into textures and the palettes in use: a window is open. */
	class DrawnMirrorTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			WindowTest::SetUp();
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			Zelk2::ContentResolver::Get().ApplyBasePalette(palette.data());
			run = std::make_unique<ActorTesting::ActorRun>(true);
			writeMirrorContent(*run);
			ASSERT_TRUE(run->start(room()));
			ActorTesting::ActorRun::reseed();
		}

		void TearDown() override
		{
			run.reset();
			WindowTest::TearDown();
		}

		ActorTesting::FakeClock clock;
		std::unique_ptr<ActorTesting::ActorRun> run;
	};
}
