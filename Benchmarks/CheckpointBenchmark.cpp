// The checkpoint of a 1024 x 256 level with 2,000 events and 500 actors made from them, beside bare
// stream calls that write and read the same bytes:
// - Capture: the level writes its checkpoint state (water, weather and the actor section: each
//   actor's event, place, origin and own state). The peer writes the same fields of the same 500
//   records, each actor's state block copied as it was captured, into a memory stream.
// - Return: a player returns to the checkpoint: every actor is retired, the event map and tile map
//   go back to their checkpoints and the 500 actors are made anew from the state. The peer reads
//   the same bytes field by field. Retiring the previous actors (the end of the frame) is left out
//   of both timings.
// Each has a second peer that does the work the level's rules ask for beyond the bytes, in the
// plainest way, so that its ratio is our overhead alone:
// - Capture, own states: every actor writes its own state into a scratch stream, which is copied
//   into the record as it is made, beside the same fields written bare.
// - Return, actors made: the previous actors marked retired, the same bytes read, a grid of the
//   level's cells (one 16-bit word each) copied back as the event map's checkpoint, and the 500
//   actors made by the spawner, given their state and added to the level.
// "bytes" counts the state's size; both sides handle the same.

#include <Shared/IO/FileSystem.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include "BenchmarkSupport.h"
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

using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::EventType;

namespace
{
	constexpr std::int32_t Width = 1024;
	constexpr std::int32_t Height = 256;
	constexpr std::int32_t EventCount = 2000;
	constexpr std::int32_t ActorCount = 500;
	/** Events every this many cells, along the rows. */
	constexpr std::int32_t EventSpacing = Width * Height / EventCount;

	/** The level file and the tile set in a scratch folder the resolver is pointed at. */
	class Content
	{
	public:
		Content()
		{
			char folder[] = "/tmp/zelk2-checkpoint-XXXXXX";
			if (::mkdtemp(folder) == nullptr) {
				std::abort();
			}
			_folder = folder;
			write("Tiles.qzt", Fixtures::MinimalTileSet(2));
			Fixtures::LevelFile level;
			level.tileSetName = "Tiles";
			level.animatedTilesOffset = 1024;
			std::vector<Fixtures::LevelFileCell> cells(std::size_t(Width) * Height);
			level.events.resize(std::size_t(Width) * Height);
			for (std::int32_t x = 0; x < Width; x++) {
				cells[std::size_t((Height - 1) * Width + x)] = Fixtures::LevelFileCell{0, 1};
			}
			for (std::int32_t i = 0; i < EventCount; i++) {
				Fixtures::LevelFileEvent& event = level.events[std::size_t(i) * EventSpacing];
				event.type = std::uint16_t(EventType::GemCollectible);
				event.flags = 0x01;
			}
			Fixtures::LevelFileEvent& start = level.events[std::size_t(Width + 4)];
			start.type = std::uint16_t(EventType::PlayerStart);
			start.flags = 0;
			start.params[0] = 0x0F;
			level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(Width, Height, std::move(cells)));
			write("Checkpoint.qzl", Fixtures::LevelFileWriter::Write(level));
			Zelk2::ContentResolver::Get().SetHeadless(true);
			Zelk2::ContentResolver::Get().SetContentPathOverride([this](Haxel::Containers::StringView name) {
				const std::string file = (name.hasSuffix(".qzt") ? std::string("Tiles.qzt") : std::string("Checkpoint.qzl"));
				const std::string path = _folder + "/" + file;
				return Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()));
			});
		}
		~Content()
		{
			Zelk2::ContentResolver::Get().SetContentPathOverride({});
			for (const char* file : {"Tiles.qzt", "Checkpoint.qzl"}) {
				std::remove((_folder + "/" + file).c_str());
			}
			::rmdir(_folder.c_str());
		}

	private:
		void write(const std::string& file, const std::string& bytes)
		{
			if (FILE* out = std::fopen((_folder + "/" + file).c_str(), "wb")) {
				std::fwrite(bytes.data(), 1, bytes.size(), out);
				std::fclose(out);
			}
		}

		std::string _folder;
	};

	class BenchLevel : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_checkpointState;
		using LevelHandler::CaptureCheckpointState;
	};

	/** The level with its checkpoint taken and 500 gem actors of its events alive. */
	struct CheckpointLevel
	{
		MultiplayerTesting::NullRootController root;
		Content content;
		std::shared_ptr<BenchLevel> level;

		CheckpointLevel()
		{
			level = Zelk2::IScreenHandler::Create<BenchLevel>(&root);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "bench/checkpoint";
			levelInit.PlayerCarryOvers[0].Type = 1;
			if (!level->Initialize(levelInit)) {
				std::fprintf(stderr, "The level did not start\n");
				std::abort();
			}
			for (std::int32_t i = 0; i < ActorCount; i++) {
				const std::int32_t cell = i * EventSpacing;
				const Vorn::Vector3i position((cell % Width) * 32 + 16, (cell / Width) * 32 + 16, 100);
				level->AddActor(level->GetEventSpawner()->SpawnEventWithState(EventType::GemCollectible, nullptr, ActorState::FromEventTile, position));
			}
			level->ActivateCheckpoint(level->GetPlayers()[0], Vorn::Vector2f(160.0f, 64.0f));
			level->CaptureCheckpointState();
		}

		/** The end of a frame, which lets the retired actors go. */
		void settle()
		{
			level->OnEndFrame();
		}
	};

	CheckpointLevel& checkpointLevel()
	{
		static CheckpointLevel instance;
		return instance;
	}

	/** What the peer writes and reads for one actor: the same fields, the actor's own state as captured. */
	struct ActorRecord
	{
		std::uint16_t type;
		std::uint8_t params[16];
		std::int32_t x, y, z;
		std::uint32_t flags;
		float spawnTime;
		std::string state;
	};

	std::vector<ActorRecord> actorRecords()
	{
		std::vector<ActorRecord> records;
		for (const std::shared_ptr<ActorBase>& actor : checkpointLevel().level->GetActors()) {
			if (actor->_eventType != EventType::GemCollectible) {
				continue;
			}
			ActorRecord record{};
			record.type = std::uint16_t(actor->_eventType);
			std::copy(std::begin(actor->_eventParams), std::end(actor->_eventParams), record.params);
			record.x = actor->_activationPos.X;
			record.y = actor->_activationPos.Y;
			record.z = actor->_activationPos.Z;
			record.flags = std::uint32_t(actor->_state) & 0x7;
			record.spawnTime = actor->_activationFrame;
			Haxel::IO::MemoryStream state(256);
			actor->OnSerialize(state);
			record.state.assign(reinterpret_cast<const char*>(state.GetBuffer()), std::size_t(state.GetSize()));
			records.push_back(std::move(record));
		}
		return records;
	}

	void writePeer(Haxel::IO::MemoryStream& stream, const std::vector<ActorRecord>& records)
	{
		stream.WriteValue<float>(0.0f);
		stream.WriteValue<std::uint8_t>(0);
		stream.WriteValue<std::uint8_t>(0);
		stream.WriteVariableUint32(std::uint32_t(records.size()));
		for (const ActorRecord& record : records) {
			stream.WriteValue<std::uint16_t>(record.type);
			stream.Write(record.params, sizeof(record.params));
			stream.WriteVariableInt32(record.x);
			stream.WriteVariableInt32(record.y);
			stream.WriteVariableInt32(record.z);
			stream.WriteVariableUint32(record.flags);
			stream.WriteValue<float>(record.spawnTime);
			stream.WriteVariableUint32(std::uint32_t(record.state.size()));
			stream.Write(record.state.data(), std::int64_t(record.state.size()));
		}
		stream.WriteVariableUint32(0);
	}

	/** One record as writePeer() wrote it. */
	void readPeerRecord(Haxel::IO::MemoryStream& stream, ActorRecord& record)
	{
		record.type = stream.ReadValue<std::uint16_t>();
		stream.Read(record.params, sizeof(record.params));
		record.x = stream.ReadVariableInt32();
		record.y = stream.ReadVariableInt32();
		record.z = stream.ReadVariableInt32();
		record.flags = stream.ReadVariableUint32();
		record.spawnTime = stream.ReadValue<float>();
		record.state.resize(stream.ReadVariableUint32());
		stream.Read(record.state.data(), std::int64_t(record.state.size()));
	}

	void BM_CaptureCheckpointState(benchmark::State& state)
	{
		CheckpointLevel& bench = checkpointLevel();
		for (auto _ : state) {
			bench.level->CaptureCheckpointState();
			benchmark::DoNotOptimize(bench.level->_checkpointState.data());
		}
		state.counters["bytes"] = double(bench.level->_checkpointState.size());
	}
	BENCHMARK(BM_CaptureCheckpointState)->Unit(benchmark::kMicrosecond);

	void BM_CaptureCheckpointStatePeer(benchmark::State& state)
	{
		const std::vector<ActorRecord> records = actorRecords();
		std::size_t size = 0;
		for (auto _ : state) {
			Haxel::IO::MemoryStream stream(16384);
			writePeer(stream, records);
			benchmark::DoNotOptimize(stream.GetBuffer());
			size = std::size_t(stream.GetSize());
		}
		state.counters["bytes"] = double(size);
	}
	BENCHMARK(BM_CaptureCheckpointStatePeer)->Unit(benchmark::kMicrosecond);

	void BM_CaptureCheckpointStateOwnStatesPeer(benchmark::State& state)
	{
		std::vector<ActorBase*> actors;
		for (const std::shared_ptr<ActorBase>& actor : checkpointLevel().level->GetActors()) {
			if (actor->_eventType == EventType::GemCollectible) {
				actors.push_back(actor.get());
			}
		}
		std::size_t size = 0;
		for (auto _ : state) {
			Haxel::IO::MemoryStream stream(16384);
			Haxel::IO::MemoryStream own(256);
			stream.WriteValue<float>(0.0f);
			stream.WriteValue<std::uint8_t>(0);
			stream.WriteValue<std::uint8_t>(0);
			stream.WriteVariableUint32(std::uint32_t(actors.size()));
			for (ActorBase* actor : actors) {
				stream.WriteValue<std::uint16_t>(std::uint16_t(actor->_eventType));
				stream.Write(actor->_eventParams, sizeof(actor->_eventParams));
				stream.WriteVariableInt32(actor->_activationPos.X);
				stream.WriteVariableInt32(actor->_activationPos.Y);
				stream.WriteVariableInt32(actor->_activationPos.Z);
				stream.WriteVariableUint32(std::uint32_t(actor->_state) & 0x7);
				stream.WriteValue<float>(actor->_activationFrame);
				own.SetSize(0);
				own.Seek(0, Haxel::IO::SeekOrigin::Begin);
				actor->OnSerialize(own);
				stream.WriteVariableUint32(std::uint32_t(own.GetSize()));
				stream.Write(own.GetBuffer(), own.GetSize());
			}
			stream.WriteVariableUint32(0);
			benchmark::DoNotOptimize(stream.GetBuffer());
			size = std::size_t(stream.GetSize());
		}
		state.counters["bytes"] = double(size);
	}
	BENCHMARK(BM_CaptureCheckpointStateOwnStatesPeer)->Unit(benchmark::kMicrosecond);

	void BM_ReturnToCheckpoint(benchmark::State& state)
	{
		CheckpointLevel& bench = checkpointLevel();
		Zelk2::Actors::Player* player = bench.level->GetPlayers()[0];
		for (auto _ : state) {
			bench.level->ReturnToCheckpoint(player);
			state.PauseTiming();
			bench.settle();
			state.ResumeTiming();
		}
		state.counters["bytes"] = double(bench.level->_checkpointState.size());
		state.counters["actors"] = double(bench.level->GetActors().size());
	}
	BENCHMARK(BM_ReturnToCheckpoint)->Unit(benchmark::kMicrosecond);

	void BM_ReturnToCheckpointPeer(benchmark::State& state)
	{
		const std::vector<ActorRecord> records = actorRecords();
		Haxel::IO::MemoryStream written(16384);
		writePeer(written, records);
		std::vector<ActorRecord> read(records.size());
		for (auto _ : state) {
			Haxel::IO::MemoryStream stream(written.GetBuffer(), written.GetSize());
			benchmark::DoNotOptimize(stream.ReadValue<float>());
			benchmark::DoNotOptimize(stream.ReadValue<std::uint16_t>());
			const std::uint32_t count = stream.ReadVariableUint32();
			for (std::uint32_t i = 0; i < count && i < read.size(); i++) {
				ActorRecord& record = read[i];
				readPeerRecord(stream, record);
			}
			benchmark::DoNotOptimize(read.data());
		}
		state.counters["bytes"] = double(written.GetSize());
	}
	BENCHMARK(BM_ReturnToCheckpointPeer)->Unit(benchmark::kMicrosecond);

	void BM_ReturnToCheckpointActorsMadePeer(benchmark::State& state)
	{
		CheckpointLevel& bench = checkpointLevel();
		const std::vector<ActorRecord> records = actorRecords();
		Haxel::IO::MemoryStream written(16384);
		writePeer(written, records);
		const std::vector<std::uint16_t> savedCells(std::size_t(Width) * Height, 0);
		std::vector<std::uint16_t> cells(savedCells.size(), 0);
		std::vector<ActorRecord> read(records.size());
		for (auto _ : state) {
			// The previous actors retired, as a return does before it makes the new ones; they are
			// let go at the end of the frame, outside the timing.
			for (const std::shared_ptr<ActorBase>& actor : bench.level->GetActors()) {
				if (actor->_eventType == EventType::GemCollectible) {
					actor->SetState(ActorState::Destroyed, true);
				}
			}
			std::copy(savedCells.begin(), savedCells.end(), cells.begin());
			benchmark::DoNotOptimize(cells.data());
			Haxel::IO::MemoryStream stream(written.GetBuffer(), written.GetSize());
			benchmark::DoNotOptimize(stream.ReadValue<float>());
			benchmark::DoNotOptimize(stream.ReadValue<std::uint16_t>());
			const std::uint32_t count = stream.ReadVariableUint32();
			for (std::uint32_t i = 0; i < count && i < read.size(); i++) {
				ActorRecord& record = read[i];
				readPeerRecord(stream, record);
				std::shared_ptr<ActorBase> actor = bench.level->GetEventSpawner()->SpawnEventWithState(EventType(record.type),
					record.params, ActorState(record.flags), Vorn::Vector3i(record.x, record.y, record.z));
				if (actor != nullptr) {
					actor->_activationFrame = record.spawnTime;
					Haxel::IO::MemoryStream own(record.state.data(), std::int64_t(record.state.size()));
					actor->OnDeserialize(own);
					bench.level->AddActor(actor);
				}
			}
			state.PauseTiming();
			bench.settle();
			state.ResumeTiming();
		}
		state.counters["bytes"] = double(written.GetSize());
	}
	BENCHMARK(BM_ReturnToCheckpointActorsMadePeer)->Unit(benchmark::kMicrosecond);
}
