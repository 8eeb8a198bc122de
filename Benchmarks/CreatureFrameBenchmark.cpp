// The level's frame among the enemies and the pick-ups: a level of 512 x 64 tiles with a floor
// every eight rows, 4 players pushed along the floors holding Fire with every weapon in turn (a new
// one every 100 frames), and 100, 500 or 2,000 creatures made by the event spawner: the seven
// walkers and the ten pick-up kinds in turn, the pick-ups floating ("Frame_Level"), or the flying
// enemies, the dragon and the caterpillar, the turtles and a shell, the lizards, a flying lizard and
// a copter in turn, the fliers in the air ("FliersAndShells_Level"; the dragon's flames, the
// caterpillar's rings and the flying lizard's bombs and copter come on top).
// Each run is 1,200 frames of the real frame (scene update, end of frame with the collision pass),
// the shared generator seeded; it reports the frame's mean and 99th percentile in milliseconds, and
// two ratios measured in the same frames:
// - "pass/allpairs": the level's end of frame (tree re-fit, pair search, the contact handlers)
//   against a brute-force O(n^2) pairing of the same actors' boxes;
// - "update/plain": the creatures' update (through the scene graph, players included) against as
//   many plain actors of the same boxes and speeds in a level of their own, running only the
//   actor base's movement step.
// Below 1 ours is faster. The content is written with the tests' fixture writers.

#include <Shared/IO/FileSystem.h>
#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Vorn/Input/InputEvents.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Collectibles/CollectibleBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/UI/ControlScheme.h>

#include "BenchmarkSupport.h"
#include "ScratchLevelContent.h"
#include "Zelk2/Actors/Fixtures/CreatureContent.h"
#include "Zelk2/Actors/Player/Fixtures/PlayerContent.h"
#include "Zelk2/Actors/Player/Fixtures/WeaponShotsContent.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/LevelHandler/Fixtures/HeadlessRun.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using Vorn::AABBf;
using Vorn::Vector2f;
using Zelk2::EventType;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;

namespace
{
	constexpr std::int32_t LevelWidth = 512;
	constexpr std::int32_t LevelHeight = 64;
	constexpr std::int32_t FloorSpacing = 8;
	constexpr std::int32_t Frames = 1200;
	constexpr std::int32_t PlayerCount = 4;
	/** Each weapon in turn for this many frames. */
	constexpr std::int32_t FramesPerWeapon = 100;
	/** The Fire keys of the four players' default bindings. */
	constexpr Vorn::KeySym FireKeys[PlayerCount] = {Vorn::KeySym::SPACE, Vorn::KeySym::R, Vorn::KeySym::KP_ENTER, Vorn::KeySym::O};

	using Clock = std::chrono::steady_clock;

	double millisecondsSince(Clock::time_point start)
	{
		return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
	}

	/** The level files and the creatures', players' and shots' content, in a scratch folder the resolver is pointed at. */
	Benchmarks::ScratchLevelContent& makeContent()
	{
		static Benchmarks::ScratchLevelContent content("creature-frame");
		auto writer = [](const std::string& path, const std::string& bytes) { content.Write("Cache/" + path, bytes); };
		CreatureContent::Write(writer);
		PlayerContent::Write(writer, false);
		WeaponShotsContent::Write(writer);
		auto root = [](const char* name) {
			const std::string path = content.Folder() + "/" + name;
			std::error_code error;
			std::filesystem::create_directories(path, error);
			return path;
		};
		const std::string contentRoot = root("Content"), cacheRoot = root("Cache"), sourceRoot = root("Source");
		Zelk2::ContentResolver::Get().SetContentRoots("", Haxel::Containers::StringView(contentRoot.data(), contentRoot.size()),
			Haxel::Containers::StringView(cacheRoot.data(), cacheRoot.size()), Haxel::Containers::StringView(sourceRoot.data(), sourceRoot.size()));
		return content;
	}

	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent& c = makeContent();
		return c;
	}

	/** 512 x 64 tiles, a solid floor every eight rows and a start for every player. */
	Fixtures::LevelFile floorsLevel()
	{
		Fixtures::LevelFile level;
		level.tileSetName = "Tiles";
		level.animatedTilesOffset = 1024;
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(LevelWidth) * LevelHeight);
		for (std::int32_t y = FloorSpacing - 1; y < LevelHeight; y += FloorSpacing) {
			for (std::int32_t x = 0; x < LevelWidth; x++) {
				cells[std::size_t(y) * LevelWidth + std::size_t(x)].tile = 1;
			}
		}
		level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(LevelWidth, LevelHeight, cells));
		level.events.resize(cells.size());
		level.events[std::size_t(FloorSpacing - 2) * LevelWidth + 4] = {std::uint16_t(EventType::PlayerStart), 0x00, 0, 0, {0x0F}};
		return level;
	}

	std::shared_ptr<Zelk2::LevelHandler> startLevel(MultiplayerTesting::NullRootController& root, std::int32_t players)
	{
		std::shared_ptr<Zelk2::LevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(&root);
		Zelk2::LevelInitialization levelInit;
		levelInit.LevelName = "bench/floors";
		for (std::int32_t i = 0; i < players; i++) {
			levelInit.PlayerCarryOvers[i].Type = std::uint8_t(1 + i % 3);
		}
		if (!level->Initialize(levelInit)) {
			std::fprintf(stderr, "The benchmark's level did not start\n");
			std::abort();
		}
		return level;
	}

	/** A kind made in turn, with its first parameter byte; pick-ups float in place, fliers hang in the air. */
	struct Kind
	{
		EventType type;
		std::uint8_t param;
		bool pickUp;
		bool flies = false;
	};
	constexpr Kind Kinds[] = {{EventType::Crab, 0, false}, {EventType::StopwatchCollectible, 0, true}, {EventType::Demon, 0, false},
		{EventType::CoinCollectible, 1, true}, {EventType::Doggy, 1, false}, {EventType::GemCollectible, 2, true}, {EventType::FatChick, 0, false},
		{EventType::CarrotCollectible, 0, true}, {EventType::Fencer, 0, false}, {EventType::CarrotFlyCollectible, 0, true},
		{EventType::Ferrow, 0, false}, {EventType::CarrotInvincibleCollectible, 0, true}, {EventType::LabRat, 0, false},
		{EventType::OneUpCollectible, 0, true}, {EventType::Doggy, 0, false}, {EventType::FastFireCollectible, 0, true},
		{EventType::Crab, 0, false}, {EventType::FoodCollectible, 7, true}, {EventType::Demon, 0, false}, {EventType::AmmoCollectible, 3, true}};

	/** The fliers and the ones that stay in place or slide, each kind once, the fliers without gravity. */
	constexpr Kind FamilyKinds[] = {{EventType::Bat, 0, false, true}, {EventType::Turtle, 0, false}, {EventType::Bee, 0, false, true},
		{EventType::Dragon, 0, false}, {EventType::Dragonfly, 0, false, true}, {EventType::TurtleTough, 0, false},
		{EventType::LizardFloat, 0, false, true}, {EventType::Caterpillar, 0, false}, {EventType::Copter, 0, false, true},
		{EventType::Lizard, 0, false}, {EventType::TurtleShell, 0, false}, {EventType::Turtle, 1, false}};

	/** Where creature `i` of `count` stands: spread over every floor, a pick-up floating 16 pixels higher, a flier 64. */
	Vector2f spotOf(std::int32_t i, std::int32_t count, bool pickUp, bool flies = false)
	{
		const std::int32_t floors = LevelHeight / FloorSpacing;
		const std::int32_t perFloor = (count + floors - 1) / floors;
		const std::int32_t floor = i / perFloor;
		const float spacing = float(LevelWidth * 32 - 128) / float(perFloor);
		const float x = 64.0f + spacing * float(i % perFloor);
		const float floorTop = float((floor + 1) * FloorSpacing - 1) * 32.0f;
		return {x, floorTop - 14.0f - (pickUp ? 16.0f : 0.0f) - (flies ? 64.0f : 0.0f)};
	}

	/** The peer's actor: the actor base's movement step only, with the box of the creature it stands for. */
	class PlainActor final : public ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			return true;
		}
		void OnUpdateHitbox() override
		{
			_hitbox = AABBf(_position.X - halfWidth, _position.Y + 14.0f - height, _position.X + halfWidth, _position.Y + 14.0f);
		}
		float halfWidth = 12.0f;
		float height = 24.0f;
	};

	/** Every player takes weapon `weapon` with ammunition for it, as its number key and a pick-up would give it. */
	void armPlayers(Zelk2::LevelHandler& level, Zelk2::Actors::WeaponType weapon)
	{
		for (Zelk2::Actors::Player* player : level.GetPlayers()) {
			player->_inventory.weaponAmmo[std::size_t(weapon)] = 0x6300;
			player->SetCurrentWeapon(weapon, 1);
			player->_weaponCooldown = 1.0f;
		}
	}

	/** The players run: each is pushed along its floor and turns at the level's ends. */
	void pushPlayers(Zelk2::LevelHandler& level, std::vector<float>& directions)
	{
		Haxel::Containers::ArrayView<Zelk2::Actors::Player* const> players = level.GetPlayers();
		for (std::size_t i = 0; i < players.size(); i++) {
			Zelk2::Actors::Player* player = players[i];
			if (player->_position.X < 96.0f || player->_position.X > float(LevelWidth * 32 - 96)) {
				directions[i] = (player->_position.X < 96.0f ? 1.0f : -1.0f);
			}
			player->_pushForce.X = 3.0f * directions[i];
		}
	}

	std::int64_t allPairs(const std::vector<AABBf>& boxes)
	{
		std::int64_t found = 0;
		const std::size_t count = boxes.size();
		for (std::size_t a = 0; a < count; a++) {
			const AABBf box = boxes[a];
			for (std::size_t b = a + 1; b < count; b++) {
				// Branch-free, as a brute force is written to be fast; touching edges count, as in the level.
				const AABBf& other = boxes[b];
				found += int(box.L <= other.R) & int(other.L <= box.R) & int(box.T <= other.B) & int(other.T <= box.B);
			}
		}
		return found;
	}

	/** The frame among `count` creatures of `kinds` in turn, with the two ratios against the peers. */
	template<std::size_t N>
	void runFrames(benchmark::State& state, const Kind (&kinds)[N])
	{
		const std::int32_t count = std::int32_t(state.range(0));
		content().WriteLevel("floors", floorsLevel());
		for (auto _ : state) {
			Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
			MultiplayerTesting::NullRootController root;
			// The peers' level first: a level's start releases the content no level holds, and its actors hold none.
			std::shared_ptr<Zelk2::LevelHandler> peerLevel = startLevel(root, 0);
			std::shared_ptr<Zelk2::LevelHandler> level = startLevel(root, PlayerCount);
			level->OnInitializeViewport(320, 200);
			Haxel::Containers::ArrayView<Zelk2::Actors::Player* const> players = level->GetPlayers();
			for (std::size_t i = 0; i < players.size(); i++) {
				players[i]->SetPosition(spotOf(std::int32_t(i) * count / PlayerCount, count, false) - Vector2f(0.0f, 8.0f));
			}
			std::vector<float> directions(players.size(), 1.0f);
			for (Vorn::KeySym key : FireKeys) {
				Vorn::KeyboardEvent event{};
				event.sym = key;
				level->OnKeyPressed(event);
			}

			std::vector<ActorBase*> creatures;
			std::vector<PlainActor*> plain;
			for (std::int32_t i = 0; i < count; i++) {
				const Kind& kind = kinds[std::size_t(i) % N];
				const Vector2f spot = spotOf(i, count, kind.pickUp, kind.flies);
				std::uint8_t params[Zelk2::EventParameterSize] = {kind.param};
				std::shared_ptr<ActorBase> actor =
					level->GetEventSpawner()->SpawnEvent(kind.type, params, Vorn::Vector3i(std::int32_t(spot.X), std::int32_t(spot.Y), 500));
				if (actor == nullptr) {
					std::abort();
				}
				if (kind.pickUp) {
					// Floating in place, as pick-ups placed in a level do; kept alive by the level like dropped ones.
					auto* pickUp = actor->As<Zelk2::Actors::Collectibles::CollectibleBase>();
					pickUp->_floating = true;
					pickUp->_bobBaseY = spot.Y;
					pickUp->_timeLeft = 0.0f;
					pickUp->SetState(ActorState::Gravity, false);
				}
				creatures.push_back(actor.get());
				level->AddActor(std::move(actor));

				std::shared_ptr<PlainActor> peer = std::make_shared<PlainActor>();
				Zelk2::Actors::ActorActivationDetails details;
				details.Level = peerLevel.get();
				details.Position = Vorn::Vector3i(std::int32_t(spot.X), std::int32_t(spot.Y), 500);
				peer->Initialize(details);
				peer->SetState(ActorState::Gravity, !kind.pickUp && !kind.flies);
				peer->_velocity = creatures.back()->_velocity;
				plain.push_back(peer.get());
				peerLevel->AddActor(std::move(peer));
			}
			for (ActorBase* creature : creatures) {
				if (creature->_animation == nullptr) {
					std::fprintf(stderr, "A creature of event type %u shows no animation: its content is missing\n", unsigned(creature->_eventType));
					std::abort();
				}
			}
			level->OnBeginFrame();
			level->GetRootNode()->OnUpdate(1.0f);
			level->OnEndFrame();

			std::vector<double> frames;
			frames.reserve(Frames);
			double update = 0.0, pass = 0.0, peerUpdate = 0.0, peerPairs = 0.0;
			std::int64_t pairs = 0;
			std::vector<AABBf> boxes;
			for (std::int32_t frame = 0; frame < Frames; frame++) {
				if (frame % FramesPerWeapon == 0) {
					armPlayers(*level, Zelk2::Actors::WeaponType(frame / FramesPerWeapon % std::int32_t(Zelk2::Actors::WeaponType::Count)));
				}
				pushPlayers(*level, directions);
				const Clock::time_point start = Clock::now();
				level->OnBeginFrame();
				const Clock::time_point updateStart = Clock::now();
				level->GetRootNode()->OnUpdate(1.0f);
				update += millisecondsSince(updateStart);
				const Clock::time_point passStart = Clock::now();
				level->OnEndFrame();
				pass += millisecondsSince(passStart);
				frames.push_back(millisecondsSince(start));

				// The peers, on the same frame: the plain movers, and every pair of the level's boxes.
				const Clock::time_point peerStart = Clock::now();
				peerLevel->GetRootNode()->OnUpdate(1.0f);
				peerUpdate += millisecondsSince(peerStart);
				boxes.clear();
				for (const std::shared_ptr<ActorBase>& actor : level->GetActors()) {
					boxes.push_back(actor->_frameBounds);
				}
				const Clock::time_point pairsStart = Clock::now();
				pairs += allPairs(boxes);
				peerPairs += millisecondsSince(pairsStart);
			}
			benchmark::DoNotOptimize(pairs);
			std::sort(frames.begin(), frames.end());
			double sum = 0.0;
			for (double ms : frames) {
				sum += ms;
			}
			state.counters["mean_ms"] = sum / double(frames.size());
			state.counters["p99_ms"] = frames[std::size_t(double(frames.size()) * 0.99)];
			state.counters["pass/allpairs"] = pass / peerPairs;
			state.counters["update/plain"] = update / peerUpdate;
			state.counters["actors"] = double(level->GetActors().size());
			std::int64_t shots = 0;
			for (const std::shared_ptr<ActorBase>& actor : level->GetActors()) {
				shots += (actor->CastTo(Zelk2::Actors::TypeIds::ShotBase) != nullptr ? 1 : 0);
			}
			state.counters["shots_at_end"] = double(shots);
		}
	}

	void Frame_Level(benchmark::State& state)
	{
		runFrames(state, Kinds);
	}

	void FliersAndShells_Level(benchmark::State& state)
	{
		runFrames(state, FamilyKinds);
	}

	BENCHMARK(Frame_Level)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
	BENCHMARK(FliersAndShells_Level)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
	content();
	Zelk2::UI::ControlScheme::Reset();
	return Benchmarks::RunWithRatios(argc, argv, "Level", "Level time / peer time (below 1: the level is faster)");
}
