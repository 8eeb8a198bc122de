// A client's level takes a scoreboard of 1,024 rows from the server, as it does every second.
//
// - Apply_Zelk2: the payload through the level's packet entry as the network thread reads it (rows
//   bounded, names copied, own row marked, sorted by points then kills), then the main thread's change
//   as the next frame runs it: the list's storage moved into the level.
// - Apply_plain: the same payload read with the same reader into a std::vector of plain rows with
//   std::string names, sorted the same way and assigned to a std::vector the test keeps.
// After the run our time is printed as a ratio of the peer's.

#include "BenchmarkSupport.h"
#include "MpLevelStart.h"
#include "ScratchLevelContent.h"

#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	constexpr std::uint32_t RowCount = 1024;

	Benchmarks::ScratchLevelContent& content()
	{
		static Benchmarks::ScratchLevelContent c("scoreboard", {{"small", Benchmarks::SmallLevel()}});
		return c;
	}

	class ScoreboardLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::OnPacketReceived;

		std::size_t rowCount() const
		{
			return _serverScoreboard.size();
		}
	};

	/** Rows of varied points and kills, names of 10 to 20 characters. */
	std::vector<std::uint8_t> payload()
	{
		PacketWriter writer;
		writer.WriteVariableUint32(RowCount);
		for (std::uint32_t i = 0; i < RowCount; i++) {
			const std::string name = "Player " + std::to_string(i) + std::string(i % 10, 'x');
			writer.WriteVariableUint32(i);
			writer.WriteValue<std::uint8_t>(std::uint8_t(i % 4));
			writer.WriteVariableUint32((i * 7919u) % 61u);
			writer.WriteVariableUint32(i % 13u);
			writer.WriteVariableUint32((i * 104729u) % 97u);
			writer.WriteVariableUint32(i % 5u);
			writer.WriteVariableInt32(std::int32_t(i % 200u));
			writer.WriteText(Haxel::Containers::StringView(name.data(), name.size()));
		}
		const Haxel::Containers::ArrayView<const std::uint8_t> bytes = writer.GetPayload();
		return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
	}

	void Apply_Zelk2(benchmark::State& state)
	{
		Benchmarks::ClientLevel<ScoreboardLevel> client(content(), "small");
		const std::vector<std::uint8_t> bytes = payload();
		for (auto _ : state) {
			static_cast<void>(client.level->OnPacketReceived(client.server, std::uint8_t(ServerPacketType::SyncScoreboard),
				Haxel::Containers::ArrayView<const std::uint8_t>(bytes.data(), bytes.size())));
			client.root.RunPosted();
		}
		if (client.level->rowCount() != RowCount) {
			state.SkipWithError("the scoreboard was not taken");
		}
		state.counters["rows"] = benchmark::Counter(double(RowCount));
	}

	struct PlainRow
	{
		std::string Name;
		std::uint32_t ActorId = 0;
		std::uint8_t Team = 0;
		std::uint32_t Kills = 0, Deaths = 0, Points = 0, Progress = 0;
		std::int32_t RoundTripTime = 0;
		bool IsLocal = false;
	};

	bool readPlain(const std::vector<std::uint8_t>& bytes, std::vector<PlainRow>& rows)
	{
		PacketReader reader(Haxel::Containers::ArrayView<const std::uint8_t>(bytes.data(), bytes.size()));
		std::uint32_t count;
		if (!reader.ReadVariable(count)) {
			return false;
		}
		rows.clear();
		rows.reserve(count);
		for (std::uint32_t i = 0; i < count; i++) {
			PlainRow row;
			Haxel::Containers::StringView name;
			if (!reader.ReadVariable(row.ActorId) || !reader.ReadValue(row.Team) || !reader.ReadVariable(row.Kills) || !reader.ReadVariable(row.Deaths) ||
				!reader.ReadVariable(row.Points) || !reader.ReadVariable(row.Progress) || !reader.ReadVariableSigned(row.RoundTripTime) ||
				!reader.ReadText<std::uint32_t>(name)) {
				return false;
			}
			row.Name.assign(name.data(), name.size());
			row.IsLocal = (row.ActorId == 255);
			rows.push_back(std::move(row));
		}
		std::sort(rows.begin(), rows.end(), [](const PlainRow& a, const PlainRow& b) { return (a.Points != b.Points ? a.Points > b.Points : a.Kills > b.Kills); });
		return true;
	}

	void Apply_plain(benchmark::State& state)
	{
		const std::vector<std::uint8_t> bytes = payload();
		std::vector<PlainRow> kept;
		for (auto _ : state) {
			std::vector<PlainRow> rows;
			if (!readPlain(bytes, rows)) {
				state.SkipWithError("the payload did not read");
				break;
			}
			kept = std::move(rows);
			benchmark::DoNotOptimize(kept.data());
		}
		state.counters["rows"] = benchmark::Counter(double(kept.size()));
	}

	BENCHMARK(Apply_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Apply_plain)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / the peer's (a 1,024-row scoreboard applied beside parsing it into a plain vector, at most 1.3)", {"rows"});
}
