// A whole frame of a local split-screen session of four host players in Battle, its round running,
// beside the single-player level's frame with four local players on the same level: what the
// multiplayer level adds to the frame its players play in (its round state, ticks, peers' checks and
// player overrides). One frame per iteration, as the engine runs it: begin frame, the scene's update,
// end frame. The level is an open floor of 96 x 24 tiles with the four players' start and 200 actors
// that stand about them; it starts headless, its file written with the tests' level writer, as
// LevelFrameBenchmark starts its levels. After the run the session's time is printed as a ratio of the
// single-player frame's; on a busy machine, run with --benchmark_enable_random_interleaving=true and
// repetitions, so that a change of load does not fall on one side alone.

#include <Shared/IO/FileSystem.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include "BenchmarkSupport.h"
#include "MpLevelStart.h"
#include "ScratchLevelContent.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/LevelHandler/Fixtures/HeadlessRun.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using Vorn::AABBf;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;

namespace
{
	constexpr std::int32_t LevelWidth = 96;
	constexpr std::int32_t LevelHeight = 24;
	constexpr std::int32_t FloorRow = 20;
	constexpr std::int32_t StandingActors = 200;
	constexpr std::int32_t PlayerCount = 4;
	using Zelk2::Multiplayer::LevelState::RoundRunning;
	/** The round runs after the pre-game (none) and the countdown's three steps of 60 frames. */
	constexpr std::int32_t FramesToTheRound = 400;

	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent c("session-frame", {{"floor", Benchmarks::FloorLevel(LevelWidth, LevelHeight, FloorRow, 8, FloorRow - 2)}});
		return c;
	}

	/** An actor that stands where it was put. */
	class StandingActor final : public ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			_hitbox = AABBf(_position.X - 8.0f, _position.Y - 8.0f, _position.X + 8.0f, _position.Y + 8.0f);
			SetState(ActorState::BoxOnlyCollisions, true);
			return true;
		}
	};

	/** Starts `level` on the floor level with four players and the standing actors, as a local session's or not; aborts when it does not start. */
	template<class TLevel>
	void startLevel(TLevel& level, bool localSession)
	{
		content().Redirect();
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = Haxel::Containers::String("bench/floor");
		levelInit.IsLocalSession = localSession;
		if (localSession) {
			levelInit.GameMode = Zelk2::Multiplayer::MpGameMode::Battle;
		}
		for (std::int32_t i = 0; i < PlayerCount; i++) {
			levelInit.PlayerCarryOvers[i].Type = std::uint8_t(1 + i % 3);
		}
		if (!level.Initialize(levelInit)) {
			std::fprintf(stderr, "The level did not start\n");
			std::abort();
		}
		level.OnInitializeViewport(320, 200);
		for (std::int32_t i = 0; i < StandingActors; i++) {
			std::shared_ptr<StandingActor> actor = std::make_shared<StandingActor>();
			Zelk2::Actors::ActorActivationDetails details;
			details.Level = &level;
			details.Position = Vorn::Vector3i(64 + (i % 50) * 56, (FloorRow - 1) * 32 - 8 - (i / 50) * 40, 510);
			actor->Initialize(details);
			level.AddActor(std::move(actor));
		}
	}

	void Frame_LocalSession(benchmark::State& state)
	{
		MultiplayerTesting::NullRootController root;
		Zelk2::Multiplayer::NetworkManager manager;
		{
			// As the root controller makes a split-screen game: nobody to wait for, no time limit here.
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.GameMode = Zelk2::Multiplayer::MpGameMode::Battle;
			configuration.MinPlayerCount = 1;
			configuration.PreGameSecs = 0;
			configuration.MaxGameTimeSecs = 0;
			manager.CreateLocalSession(nullptr, std::move(configuration));
		}
		{
			std::shared_ptr<Zelk2::Multiplayer::MpLevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::Multiplayer::MpLevelHandler>(&root, &manager);
			startLevel(*level, true);
			for (std::int32_t i = 0; i < FramesToTheRound && level->GetLevelState() != RoundRunning; i++) {
				Benchmarks::RunFrame(*level);
			}
			if (level->GetLevelState() != RoundRunning || level->GetPlayers().size() != std::size_t(PlayerCount)) {
				state.SkipWithError("the session's round is not running with four players");
				return;
			}
			for (auto _ : state) {
				Benchmarks::RunFrame(*level);
			}
			state.counters["actors"] = double(level->GetActors().size());
		}
		manager.Dispose();
	}

	void Frame_SinglePlayer(benchmark::State& state)
	{
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<Zelk2::LevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(&root);
		startLevel(*level, false);
		// Frames before the measure, as the session runs its countdown first: the players have landed.
		for (std::int32_t i = 0; i < 4 * 60; i++) {
			Benchmarks::RunFrame(*level);
		}
		if (level->GetPlayers().size() != std::size_t(PlayerCount)) {
			state.SkipWithError("the level has not four players");
			return;
		}
		for (auto _ : state) {
			Benchmarks::RunFrame(*level);
		}
		state.counters["actors"] = double(level->GetActors().size());
	}

	BENCHMARK(Frame_LocalSession)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Frame_SinglePlayer)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "LocalSession", "Local session's frame / the single-player frame's (four players each, at most 1.1)", {"actors"});
}
