// Players joining a running level of the built program's dedicated server over ENet and playing it:
// join bots load the level, are brought into step with its full state in its order, see each other's
// players, one joins the running round and waits out its cooldown, and one walks, which the others
// see, into the level's exit, which takes every player to the next level. The round waits for two
// players, so the bots decide when it starts, not the clock. The server announces itself, so the run
// is made in a private network namespace of its own. On a level of walking enemies, pick-ups and a
// crate, a bot over ENet and one over WebSocket each list exactly what the server replicates. On a
// level of 200 walking turtles, an ENet bot that loses a tenth of channel 1 asks for full updates and
// gets them on channel 0; the console's "/set mode tb" counts the round down for both bots, whose rules
// packets carry each its own team; both hold the same state as of a full update.

#include "../Zelk2/Actors/Fixtures/CreatureContent.h"
#include "../Zelk2/Actors/Fixtures/ObjectContent.h"
#include "../Zelk2/Actors/Player/Fixtures/PlayerContent.h"
#include "../Zelk2/Actors/Player/Fixtures/WeaponShotsContent.h"
#include "../Zelk2/Multiplayer/Fixtures/JoinBot.h"

#include "RunningServer.h"

#include "../Zelk2/Multiplayer/Fixtures/SharedState.h"

#include <Support/BackgroundProgram.h>
#include <Support/PrivateNetwork.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/WeaponType.h>
#include <Zelk2/ExitType.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/PlayerAction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using MultiplayerTesting::BotEvent;
using MultiplayerTesting::BotReplication;
using MultiplayerTesting::BotTransportKind;
using MultiplayerTesting::JoinBot;
using Zelk2::Multiplayer::LevelPropertyType;
using Zelk2::Multiplayer::PlayerPropertyType;
using Zelk2::Multiplayer::ServerPacketType;
namespace LevelPackets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	constexpr std::uint32_t JoinCooldownSecs = 2;
	constexpr float TileSize = 32.0f;

	/**
		The arena: a floor to walk on, the players' starts at its left, the level's exit at its right and
		a coin high above it; the arena itself is its next level, so that leaving it loads it again.
	*/
	std::string arenaWithExit()
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({
			"............C.",
			"..............",
			".SM.........E.",
			"##############",
		}, {{'C', LevelTesting::event(Zelk2::EventType::CoinCollectible)},
			   {'E', LevelTesting::event(Zelk2::EventType::EndOfLevel, {std::uint8_t(Zelk2::ExitType::Normal)})}});
		level.displayName = "Arena of Dunes";
		level.nextLevel = "arena";
		return Fixtures::LevelFileWriter::Write(level);
	}

	/**
		A cooperative server (the mode whose exit changes the level) whose round starts when two players
		are in, and lets a player join it running after a cooldown.
	*/
	class PlayServer : public ServerTesting::RunningServer
	{
	public:
		PlayServer()
			: RunningServer(ServerTesting::ServerTransports::Enet,
				  ", \"MaxPlayerCount\": 8, \"AllowAssetStreaming\": false, \"PreGameSecs\": 1, \"MinPlayerCount\": 2, \"AllowJoinDuringRound\": true, "
				  "\"JoinCooldownSecs\": " +
					  std::to_string(JoinCooldownSecs),
				  "cooperation", [](const std::string& content) { return Testing::WriteFile(content + "/Episodes/unknown/arena.qzl", arenaWithExit()); })
		{
		}
	};

	/**
		A floor with the starts at its left and Electro and Thunderbolt ammunition beside them, two turtles
		and a lizard on it, gems, a coin and food above it, a crate at its right.
	*/
	std::string arenaWithActors()
	{
		using LevelTesting::event;
		using Zelk2::EventType;
		Fixtures::LevelFile level = LevelTesting::textLevel({
			"#..............................#",
			"#.....g..c......g.....f........#",
			"#.SMMEB...t.....l.......t....C.#",
			"################################",
		}, {{'t', event(EventType::Turtle)}, {'l', event(EventType::Lizard)}, {'g', event(EventType::GemCollectible)},
			   {'c', event(EventType::CoinCollectible)}, {'f', event(EventType::FoodCollectible)}, {'C', event(EventType::CrateContainer)},
			   {'E', event(EventType::AmmoCollectible, {std::uint8_t(Zelk2::Actors::WeaponType::Electro)})},
			   {'B', event(EventType::AmmoCollectible, {std::uint8_t(Zelk2::Actors::WeaponType::Thunderbolt)})}});
		level.displayName = "Arena of Dunes";
		return Fixtures::LevelFileWriter::Write(level);
	}

	/** Writes the metadata and sheets of the enemies, pick-ups, crates, characters and shots into `content`; false when a file was not written. */
	bool writeActorContent(const std::string& content)
	{
		bool written = true;
		auto write = [&](const std::string& path, const std::string& bytes) {
			const std::string file = content + "/" + path;
			std::error_code error;
			std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
			written = Testing::WriteFile(file, bytes) && written;
		};
		CreatureContent::Write(write);
		ObjectContent::Write(write);
		PlayerContent::Write(write);
		WeaponShotsContent::Write(write);
		return written;
	}

	/** A battle server on both transports whose level holds enemies, pick-ups and a crate; its round needs one player. */
	class ActorsServer : public ServerTesting::RunningServer
	{
	public:
		ActorsServer()
			: RunningServer(ServerTesting::ServerTransports::EnetAndWebSocket,
				  ", \"MaxPlayerCount\": 8, \"AllowAssetStreaming\": false, \"PreGameSecs\": 1, \"MinPlayerCount\": 1", "battle",
				  [](const std::string& content) { return writeActorContent(content) && Testing::WriteFile(content + "/Episodes/unknown/arena.qzl", arenaWithActors()); })
		{
		}
	};

	/**
		Five shelves of 40 turtles each over a room where the players start, every turtle
		within the distance at which the level spawns the events around a player.
	*/
	std::string arenaWithWalkers()
	{
		const std::string wall(44, '#');
		const std::string air = "#" + std::string(42, '.') + "#";
		const std::string turtles = "#." + std::string(40, 't') + ".#";
		std::vector<std::string> rows;
		for (int shelf = 0; shelf < 5; shelf++) {
			rows.push_back(air);
			rows.push_back(turtles);
			rows.push_back(wall);
		}
		// A room high enough for a player to stand and jump in.
		for (int row = 0; row < 4; row++) {
			rows.push_back(air);
		}
		// Starts far enough apart that no player lands on another's head when the round sends them there.
		rows.push_back("#............M..M..M.S..M..M..M............#");
		rows.push_back(wall);
		Fixtures::LevelFile level = LevelTesting::textLevel(rows, {{'t', LevelTesting::event(Zelk2::EventType::Turtle)}});
		level.displayName = "Arena of Turtles";
		return Fixtures::LevelFileWriter::Write(level);
	}

	/** A battle server on both transports whose level holds 200 walking turtles; its round needs one player, two teams for a team mode. */
	class WalkersServer : public ServerTesting::RunningServer
	{
	public:
		WalkersServer()
			: RunningServer(ServerTesting::ServerTransports::EnetAndWebSocket,
				  ", \"MaxPlayerCount\": 8, \"AllowAssetStreaming\": false, \"PreGameSecs\": 0, \"MinPlayerCount\": 1, \"TeamCount\": 2, "
				  "\"AllowJoinDuringRound\": true, \"JoinCooldownSecs\": 0",
				  "battle",
				  [](const std::string& content) { return writeActorContent(content) && Testing::WriteFile(content + "/Episodes/unknown/arena.qzl", arenaWithWalkers()); })
		{
		}
	};

	/** Joins each of `all` to `server` in turn, `wire` over ENet and the others over WebSocket, until each holds its player. */
	void joinEach(ServerTesting::RunningServer& server, std::initializer_list<JoinBot*> all, const JoinBot* wire)
	{
		for (JoinBot* bot : all) {
			SCOPED_TRACE(bot->Name());
			const std::uint16_t port = (bot == wire ? server.setup.port : server.wsPort);
			ASSERT_TRUE(bot->Authenticate(port, "secret")) << server.program.out;
			ASSERT_TRUE(bot->AnswerAssets(JoinBot::ContentFiles(server.setup.content()))) << server.program.out;
			ASSERT_TRUE(server.waitFor(all, [&] { return bot->Find(ServerPacketType::LoadLevel) != nullptr || bot->IsClosed(); }));
			ASSERT_TRUE(bot->SendLevelReady());
			ASSERT_TRUE(server.waitFor(all, [&] { return bot->Find(ServerPacketType::ShowInGameLobby) != nullptr || bot->IsClosed(); })) << server.program.out;
			ASSERT_TRUE(bot->SendPlayerReady(1, 255));
			ASSERT_TRUE(server.waitFor(all, [&] { return bot->Player().Created || bot->IsClosed(); })) << server.program.out;
			ASSERT_TRUE(bot->Player().Created) << server.program.out;
		}
	}

	/** Whether `bot` got a full update on channel 0 at or after the mark `from`. */
	bool fullUpdateOnChannelZeroFrom(const JoinBot& bot, std::size_t from)
	{
		std::size_t seen = 0;
		for (std::size_t i = 0; i < bot.Events().size(); i++) {
			if (bot.Events()[i].Type != std::uint8_t(ServerPacketType::UpdateAllActors)) {
				continue;
			}
			const MultiplayerTesting::ActorUpdate& update = bot.ActorUpdates()[seen++];
			if (i >= from && update.Full && bot.Channels()[i] == 0) {
				return true;
			}
		}
		return false;
	}

	/** The round states `bot` was sent at or after the mark `from`, in order. */
	std::vector<std::int32_t> levelStatesFrom(const JoinBot& bot, std::size_t from)
	{
		std::vector<std::int32_t> states;
		for (const auto& [mark, state] : bot.LevelStates()) {
			if (mark > from) {
				states.push_back(state);
			}
		}
		return states;
	}

	/** Whether `states` hold the countdown's states and then the running round, in that order (others may come between). */
	bool countsDown(const std::vector<std::int32_t>& states)
	{
		const std::int32_t expected[] = {Zelk2::Multiplayer::LevelState::CountdownThree, Zelk2::Multiplayer::LevelState::CountdownTwo,
			Zelk2::Multiplayer::LevelState::CountdownOne, Zelk2::Multiplayer::LevelState::RoundRunning};
		std::size_t next = 0;
		for (std::int32_t state : states) {
			next += (next < std::size(expected) && state == expected[next] ? 1 : 0);
		}
		return next == std::size(expected);
	}

	/** The column of the Electro and of the Thunderbolt ammunition, in tiles. */
	constexpr std::int32_t ElectroAmmoColumn = 5;
	constexpr std::int32_t ThunderboltAmmoColumn = 6;

	/** How many actors of metadata `path` `bot` was told of, its own and the others'. */
	std::size_t describedWith(const JoinBot& bot, const std::string& path)
	{
		std::size_t count = 0;
		for (const BotReplication& record : bot.Replications()) {
			count += (record.MetadataPath == path ? 1 : 0);
		}
		return count;
	}

	/** What `bot` holds of the level's own actors (ids from 256 on): id, metadata path and event. */
	std::set<std::tuple<std::uint32_t, std::string, std::uint32_t>> levelActorsOf(const JoinBot& bot)
	{
		std::set<std::tuple<std::uint32_t, std::string, std::uint32_t>> actors;
		for (const auto& [id, actor] : bot.RemoteActors()) {
			if (id >= 256) {
				actors.emplace(id, actor.MetadataPath, actor.EventType);
			}
		}
		return actors;
	}

	/** The ids of the actors `bot` holds, and its own player's: what the server's updates list once nothing is on its way. */
	std::set<std::uint32_t> heldIdsOf(const JoinBot& bot)
	{
		std::set<std::uint32_t> ids = {bot.Player().Id};
		for (const auto& [id, actor] : bot.RemoteActors()) {
			ids.insert(id);
		}
		return ids;
	}

	std::string describeIds(const std::set<std::uint32_t>& ids)
	{
		std::string text;
		for (std::uint32_t id : ids) {
			text += " " + std::to_string(id);
		}
		return text;
	}

	/** Whether `event` is one of the packets of a joining peer's full state (what else may come between is left out). */
	bool isFullState(const BotEvent& event)
	{
		switch (ServerPacketType(event.Type)) {
			case ServerPacketType::LevelSetProperty:
				return event.Property == std::uint8_t(LevelPropertyType::LevelState) || event.Property == std::uint8_t(LevelPropertyType::Weather) ||
					   event.Property == std::uint8_t(LevelPropertyType::Music);
			case ServerPacketType::SyncTileMap:
			case ServerPacketType::SyncMinimapTrack:
			case ServerPacketType::CreateRemoteActor:
			case ServerPacketType::CreateMirroredActor:
			case ServerPacketType::MarkRemoteActorAsPlayer: return true;
			default: return false;
		}
	}

	BotEvent levelProperty(LevelPropertyType property)
	{
		return BotEvent{std::uint8_t(ServerPacketType::LevelSetProperty), std::uint8_t(property), 0};
	}

	BotEvent about(ServerPacketType type, std::uint32_t actorId)
	{
		return BotEvent{std::uint8_t(type), 0, actorId};
	}

	std::string describe(const std::vector<BotEvent>& events)
	{
		std::string text;
		for (const BotEvent& event : events) {
			text += " " + std::to_string(event.Type) + "/" + std::to_string(event.Property) + "/" + std::to_string(event.ActorId);
		}
		return text;
	}

	/** The full-state packets `bot` decoded from the event `from` on, the first `count` of them. */
	std::vector<BotEvent> fullStateFrom(const JoinBot& bot, std::size_t from, std::size_t count)
	{
		std::vector<BotEvent> events;
		for (std::size_t i = from; i < bot.Events().size() && events.size() < count; i++) {
			if (isFullState(bot.Events()[i])) {
				events.push_back(bot.Events()[i]);
			}
		}
		return events;
	}

	bool sameEvents(const std::vector<BotEvent>& a, const std::vector<BotEvent>& b)
	{
		return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BotEvent& x, const BotEvent& y) {
			return x.Type == y.Type && x.Property == y.Property && x.ActorId == y.ActorId;
		});
	}

	/** The index in `bot`'s events (one a packet, in arrival order) of its first packet of `type` from the mark `from` on; the event count when none came. */
	std::size_t indexFrom(const JoinBot& bot, ServerPacketType type, std::size_t from)
	{
		const auto& events = bot.Events();
		for (std::size_t i = from; i < events.size(); i++) {
			if (events[i].Type == std::uint8_t(type)) {
				return i;
			}
		}
		return events.size();
	}

	/** The index in `bot`'s events of its first packet of `type` about `actorId`; the event count when none came. */
	std::size_t indexOf(const JoinBot& bot, ServerPacketType type, std::uint32_t actorId)
	{
		const auto& events = bot.Events();
		for (std::size_t i = 0; i < events.size(); i++) {
			if (events[i].Type == std::uint8_t(type) && events[i].ActorId == actorId) {
				return i;
			}
		}
		return events.size();
	}
}

TEST(ServerPlayTest, PlayersJoinInOrderSeeEachOtherWaitOutTheCooldownOfARunningRoundAndLeaveTogether)
{
	ZELK2_IN_PRIVATE_NETWORK(LoopbackOnly);
	PlayServer server;
	ASSERT_TRUE(server.start()) << server.program.out << server.program.err;
	const std::uint16_t port = server.setup.port;

	JoinBot first(BotTransportKind::Enet, "First", 0x51);
	JoinBot second(BotTransportKind::Enet, "Second", 0x52);
	JoinBot late(BotTransportKind::Enet, "Late", 0x53);
	const std::initializer_list<JoinBot*> all = {&first, &second, &late};

	// Authenticated, its files checked, the level loaded and a character chosen: the bot's player is made.
	auto join = [&](JoinBot& bot, std::size_t& fullStateMark) {
		ASSERT_TRUE(bot.Authenticate(port, "secret")) << server.program.out;
		ASSERT_TRUE(bot.AnswerAssets(server.files())) << server.program.out;
		ASSERT_TRUE(server.waitFor(all, [&] { return bot.Find(ServerPacketType::LoadLevel) != nullptr || bot.IsClosed(); }));
		ASSERT_NE(bot.Find(ServerPacketType::LoadLevel), nullptr) << server.program.out;
		fullStateMark = bot.Events().size();
		ASSERT_TRUE(bot.SendLevelReady());
		ASSERT_TRUE(server.waitFor(all, [&] { return bot.Find(ServerPacketType::ShowInGameLobby) != nullptr || bot.IsClosed(); }))
			<< server.program.out;
		ASSERT_TRUE(bot.SendPlayerReady(1, 255));
		ASSERT_TRUE(server.waitFor(all, [&] { return bot.Player().Created || bot.IsClosed(); })) << server.program.out;
		ASSERT_TRUE(bot.Player().Created) << server.program.out;
	};

	// The first player finds an empty level: its state, its tile map and its weather, nobody else's player.
	std::size_t firstMark = 0;
	join(first, firstMark);
	if (HasFatalFailure()) {
		return;
	}
	const std::uint32_t firstId = first.Player().Id;
	EXPECT_GE(firstId, 1u);
	EXPECT_LE(firstId, 253u);
	const std::vector<BotEvent> firstState = fullStateFrom(first, firstMark, 3);
	EXPECT_TRUE(sameEvents(firstState, {levelProperty(LevelPropertyType::LevelState), about(ServerPacketType::SyncTileMap, 0),
										   levelProperty(LevelPropertyType::Weather)}))
		<< describe(firstState);
	EXPECT_TRUE(first.Music().empty());
	// The round waits for a second player.
	EXPECT_TRUE(server.waitFor(all, [&] { return first.RemotePlayers().count(firstId) != 0; })) << server.program.out;
	EXPECT_EQ(first.RemotePlayers().at(firstId).Name, first.Name());

	// The second one is told of the first player between the level's weather and its own player.
	std::size_t secondMark = 0;
	join(second, secondMark);
	if (HasFatalFailure()) {
		return;
	}
	const std::uint32_t secondId = second.Player().Id;
	EXPECT_NE(secondId, firstId);
	std::vector<BotEvent> secondState = fullStateFrom(second, secondMark, 6);
	ASSERT_EQ(secondState.size(), 6u) << describe(secondState);
	// Last the level's own actors, the coin among them, by the ids from 256 on that no player has.
	const BotEvent coin = secondState.back();
	secondState.pop_back();
	EXPECT_TRUE(sameEvents(secondState, {levelProperty(LevelPropertyType::LevelState), about(ServerPacketType::SyncTileMap, 0),
											levelProperty(LevelPropertyType::Weather), about(ServerPacketType::CreateRemoteActor, firstId),
											about(ServerPacketType::MarkRemoteActorAsPlayer, firstId)}))
		<< describe(secondState);
	EXPECT_TRUE(coin.Type == std::uint8_t(ServerPacketType::CreateRemoteActor) || coin.Type == std::uint8_t(ServerPacketType::CreateMirroredActor))
		<< int(coin.Type);
	EXPECT_GE(coin.ActorId, 256u);
	ASSERT_EQ(second.RemotePlayers().count(firstId), 1u);
	EXPECT_EQ(second.RemotePlayers().at(firstId).Name, first.Name());
	EXPECT_EQ(second.RemotePlayers().at(firstId).Flags & LevelPackets::Server::MarkRemoteActorAsPlayer::HasTeam,
		LevelPackets::Server::MarkRemoteActorAsPlayer::HasTeam);

	// The first sees the second's player described, then marked as a player.
	ASSERT_TRUE(server.waitFor(all, [&] { return first.RemotePlayers().count(secondId) != 0; })) << server.program.out;
	EXPECT_LT(indexOf(first, ServerPacketType::CreateRemoteActor, secondId), indexOf(first, ServerPacketType::MarkRemoteActorAsPlayer, secondId));
	EXPECT_EQ(first.RemoteActors().count(secondId), 1u);
	EXPECT_EQ(first.RemotePlayers().at(secondId).Name, second.Name());
	// Its own player is not described to a bot, only marked.
	EXPECT_EQ(second.RemoteActors().count(secondId), 0u);

	// Two players: the round counts down and runs.
	ASSERT_TRUE(server.waitFor(all, [&] { return first.LevelState() == Zelk2::Multiplayer::LevelState::RoundRunning && second.LevelState() == Zelk2::Multiplayer::LevelState::RoundRunning; }, 60000))
		<< first.LevelState() << " " << second.LevelState() << "\n"
		<< server.program.out;

	// A player joining the running round may not move until its cooldown ends, then is told it may.
	std::size_t lateMark = 0;
	join(late, lateMark);
	if (HasFatalFailure()) {
		return;
	}
	const std::uint32_t lateId = late.Player().Id;
	EXPECT_EQ(late.Player().Flags & 0x02, 0) << "may move at once";
	ASSERT_TRUE(server.waitFor(all, [&] { return late.PlayerProperty(lateId, PlayerPropertyType::CanMove) != nullptr; }, 60000)) << server.program.out;
	EXPECT_EQ(*late.PlayerProperty(lateId, PlayerPropertyType::CanMove), std::vector<std::uint8_t>{1});
	const auto canMove = std::find_if(late.Events().begin(), late.Events().end(), [&](const BotEvent& event) {
		return event.Type == std::uint8_t(ServerPacketType::PlayerSetProperty) && event.Property == std::uint8_t(PlayerPropertyType::CanMove) &&
			   event.ActorId == lateId;
	});
	EXPECT_LT(indexOf(late, ServerPacketType::CreateControllablePlayer, lateId), std::size_t(canMove - late.Events().begin()));
	EXPECT_EQ(late.PlayerPropertyCount(lateId, PlayerPropertyType::CanMove), 1u);
	EXPECT_EQ(late.RemotePlayers().count(firstId) + late.RemotePlayers().count(secondId), 2u);
	EXPECT_TRUE(server.waitFor(all, [&] { return first.RemotePlayers().count(lateId) != 0 && second.RemotePlayers().count(lateId) != 0; }));
	// Only its own client hears that it may move.
	EXPECT_EQ(first.PlayerProperty(lateId, PlayerPropertyType::CanMove), nullptr);
	EXPECT_EQ(second.PlayerProperty(lateId, PlayerPropertyType::CanMove), nullptr);

	// The first player reports where it stands and holds "right": the others see its player walk, into the exit.
	const float startX = float(first.Player().X);
	ASSERT_TRUE(first.SendPlayerUpdate(startX, float(first.Player().Y)));
	ASSERT_TRUE(first.SendKeyPress(std::uint64_t(1) << std::uint32_t(Zelk2::PlayerAction::Right)));
	const float walked = 2.0f * TileSize;
	auto walkedRight = [&](const JoinBot& bot) {
		float x = 0.0f;
		float y = 0.0f;
		return bot.LastUpdatedPosition(firstId, x, y) && x > startX + walked;
	};
	const std::size_t changeMarks[] = {first.Mark(), second.Mark(), late.Mark()};
	EXPECT_TRUE(server.waitFor(all, [&] { return walkedRight(second) && walkedRight(late); }, 60000)) << server.program.out;

	// Every player hears the fade once.
	ASSERT_TRUE(server.waitFor(all, [&] {
		return first.FindAfter(ServerPacketType::FadeOut, changeMarks[0]) != nullptr && second.FindAfter(ServerPacketType::FadeOut, changeMarks[1]) != nullptr &&
			   late.FindAfter(ServerPacketType::FadeOut, changeMarks[2]) != nullptr;
	}, 60000)) << server.program.out;
	const std::vector<std::int32_t> fade = {std::int32_t(Zelk2::LevelHandler::LevelChangeFrames) - 40};
	for (JoinBot* bot : all) {
		EXPECT_EQ(bot->FadeOuts(), fade) << bot->Name();
	}

	// The next level asks every player for its files, and only the answer brings its loading.
	JoinBot* bots[] = {&first, &second, &late};
	for (std::size_t i = 0; i < std::size(bots); i++) {
		JoinBot& bot = *bots[i];
		SCOPED_TRACE(bot.Name());
		ASSERT_TRUE(server.waitFor(all, [&] { return bot.FindAfter(ServerPacketType::ValidateAssets, changeMarks[i]) != nullptr || bot.IsClosed(); }, 60000))
			<< server.program.out;
		EXPECT_LT(indexFrom(bot, ServerPacketType::FadeOut, changeMarks[i]), indexFrom(bot, ServerPacketType::ValidateAssets, changeMarks[i]))
			<< "the files are asked for after the fade";
		EXPECT_EQ(bot.FindAfter(ServerPacketType::LoadLevel, changeMarks[i]), nullptr) << "loading before the answer";
		ASSERT_TRUE(bot.AnswerAssets(server.files())) << server.program.out;
	}
	for (std::size_t i = 0; i < std::size(bots); i++) {
		JoinBot& bot = *bots[i];
		SCOPED_TRACE(bot.Name());
		ASSERT_TRUE(server.waitFor(all, [&] { return bot.FindAfter(ServerPacketType::LoadLevel, changeMarks[i]) != nullptr || bot.IsClosed(); }, 60000))
			<< server.program.out;
		LevelPackets::Server::LoadLevel load;
		ASSERT_TRUE(bot.DecodeAfter(ServerPacketType::LoadLevel, changeMarks[i], load));
		EXPECT_EQ(std::string_view(load.LevelName.data(), load.LevelName.size()), "unknown/arena");
		EXPECT_FALSE(bot.IsClosed());
	}

	Testing::ChildResult result;
	EXPECT_TRUE(server.stop(result)) << Testing::describe(result);
	EXPECT_EQ(result.out.find("- Invalid state"), std::string::npos) << result.out;
	EXPECT_EQ(result.out.find("- Malformed packet"), std::string::npos) << result.out;
}

TEST(ServerPlayTest, BotsOverEnetAndWebSocketEachListWhatTheServerReplicates)
{
	ZELK2_IN_PRIVATE_NETWORK(LoopbackOnly);
	ActorsServer server;
	ASSERT_TRUE(server.start()) << server.program.out << server.program.err;

	JoinBot wire(BotTransportKind::Enet, "Wire", 0x61);
	JoinBot web(BotTransportKind::WebSocket, "Web", 0x62);
	const std::initializer_list<JoinBot*> all = {&wire, &web};
	ASSERT_NO_FATAL_FAILURE(joinEach(server, all, &wire));

	// Once nothing is on its way, the server's latest update lists every actor a bot was told of and
	// not told gone, and the bot's own player: no more and no less. Each sees the other's player.
	auto settled = [&](const JoinBot& bot, const JoinBot& other) {
		return bot.RemoteActors().count(other.Player().Id) != 0 && levelActorsOf(bot).size() >= 5 && bot.LatestUpdateIds() == heldIdsOf(bot);
	};
	EXPECT_TRUE(server.waitFor(all, [&] { return settled(wire, web) && settled(web, wire); }, 60000))
		<< "ENet held" << describeIds(heldIdsOf(wire)) << ", updated" << describeIds(wire.LatestUpdateIds()) << "; WebSocket held"
		<< describeIds(heldIdsOf(web)) << ", updated" << describeIds(web.LatestUpdateIds()) << "\n"
		<< server.program.out;
	// Both were told of the same actors of the level, by the same ids, paths and events.
	EXPECT_EQ(levelActorsOf(wire), levelActorsOf(web));

	// Each player walks over the ammunition, takes Electro and fires, then Thunderbolt and fires: every
	// bot is told of both players' shots of both kinds.
	for (JoinBot* bot : all) {
		const float y = float(bot->Player().Y);
		ASSERT_TRUE(bot->SendPlayerUpdate(float(ElectroAmmoColumn * TileSize + TileSize / 2), y));
		ASSERT_TRUE(bot->SendPlayerUpdate(float(ThunderboltAmmoColumn * TileSize + TileSize / 2), y));
	}
	const std::uint64_t fire = std::uint64_t(1) << std::uint32_t(Zelk2::PlayerAction::Fire);
	for (std::uint8_t weapon : {std::uint8_t(Zelk2::Actors::WeaponType::Electro), std::uint8_t(Zelk2::Actors::WeaponType::Thunderbolt)}) {
		for (JoinBot* bot : all) {
			ASSERT_TRUE(bot->SendChangeWeapon(weapon));
			ASSERT_TRUE(bot->SendKeyPress(fire));
		}
		const std::string path = (weapon == std::uint8_t(Zelk2::Actors::WeaponType::Electro) ? "Weapon/Electro" : "Weapon/Thunderbolt");
		EXPECT_TRUE(server.waitFor(all, [&] { return describedWith(wire, path) >= 2 && describedWith(web, path) >= 2; }, 30000))
			<< path << ": " << describedWith(wire, path) << " and " << describedWith(web, path) << "; ammunition "
			<< (wire.PlayerProperty(wire.Player().Id, Zelk2::Multiplayer::PlayerPropertyType::WeaponAmmo) != nullptr) << " and "
			<< (web.PlayerProperty(web.Player().Id, Zelk2::Multiplayer::PlayerPropertyType::WeaponAmmo) != nullptr) << "\n"
			<< server.program.out;
		for (JoinBot* bot : all) {
			ASSERT_TRUE(bot->SendKeyPress(0));
		}
	}
	// Once the shots are gone or settled, the updates and what each bot holds agree again.
	EXPECT_TRUE(server.waitFor(all, [&] { return wire.LatestUpdateIds() == heldIdsOf(wire) && web.LatestUpdateIds() == heldIdsOf(web); }, 60000))
		<< "ENet held" << describeIds(heldIdsOf(wire)) << ", updated" << describeIds(wire.LatestUpdateIds()) << "; WebSocket held"
		<< describeIds(heldIdsOf(web)) << ", updated" << describeIds(web.LatestUpdateIds());

	// Each 111 or 112 makes an actor the bot does not hold yet, each 113 takes away one it holds: the
	// log alone gives what it holds. A 113 may name an id never described (an actor the server keeps an
	// id for without a record a client could make it from), which a client ignores.
	for (JoinBot* bot : all) {
		SCOPED_TRACE(bot->Name());
		std::map<std::uint32_t, std::string> replayed;
		for (const BotReplication& record : bot->Replications()) {
			if (record.Type == std::uint8_t(ServerPacketType::DestroyRemoteActor)) {
				replayed.erase(record.ActorId);
			} else {
				EXPECT_TRUE(replayed.emplace(record.ActorId, record.MetadataPath).second) << "a second creation of " << record.ActorId;
			}
		}
		std::map<std::uint32_t, std::string> held;
		for (const auto& [id, actor] : bot->RemoteActors()) {
			held.emplace(id, actor.MetadataPath);
		}
		EXPECT_EQ(replayed, held);
	}

	Testing::ChildResult result;
	EXPECT_TRUE(server.stop(result)) << Testing::describe(result);
	EXPECT_EQ(result.out.find("- Malformed packet"), std::string::npos) << result.out;
}

TEST(ServerPlayTest, BotsOverEnetAndWebSocketFollowTwoHundredWalkersThroughLossAndASwitchToTeamBattle)
{
	ZELK2_IN_PRIVATE_NETWORK(LoopbackOnly);
	WalkersServer server;
	ASSERT_TRUE(server.start()) << server.program.out << server.program.err;

	JoinBot wire(BotTransportKind::Enet, "Wire", 0x71);
	JoinBot web(BotTransportKind::WebSocket, "Web", 0x72);
	// The ENet bot loses a tenth of channel 1 by a fixed seed; WebSocket has one reliable channel.
	ASSERT_TRUE(wire.DropOnChannelOne(0.1, 68));
	EXPECT_FALSE(web.DropOnChannelOne(0.1, 68));
	wire.ResyncOnGaps();
	web.ResyncOnGaps();
	const std::initializer_list<JoinBot*> all = {&wire, &web};
	ASSERT_NO_FATAL_FAILURE(joinEach(server, all, &wire));

	// Both are told of every turtle and of each other's player; the round runs.
	EXPECT_TRUE(server.waitFor(all, [&] {
		return levelActorsOf(wire).size() == 200 && levelActorsOf(web).size() == 200 && wire.RemotePlayers().count(web.Player().Id) != 0 &&
			   web.RemotePlayers().count(wire.Player().Id) != 0 && wire.LevelState() == Zelk2::Multiplayer::LevelState::RoundRunning &&
			   web.LevelState() == Zelk2::Multiplayer::LevelState::RoundRunning;
	}, 60000)) << levelActorsOf(wire).size() << " and " << levelActorsOf(web).size() << " turtles; states " << wire.LevelState() << " and "
			   << web.LevelState() << "\n" << server.program.out;
	EXPECT_EQ(levelActorsOf(wire), levelActorsOf(web));

	// The walkers move every frame, so a lost update leaves a gap the ENet bot notices: it asks, and the
	// full update comes on channel 0, which loses nothing.
	EXPECT_TRUE(server.waitFor(all, [&] {
		return wire.DroppedOnChannelOne() > 0 && wire.ResyncsSent() > 0 && fullUpdateOnChannelZeroFrom(wire, 0);
	}, 60000)) << wire.DroppedOnChannelOne() << " dropped, " << wire.ResyncsSent() << " asked\n" << server.program.out;
	EXPECT_EQ(web.DroppedOnChannelOne(), 0u);

	// The console's command restarts the round in Team Battle: 3, 2, 1, Go! for both, and every rules
	// packet after it carries the team the other bot is told its receiver plays for.
	const std::size_t marks[] = {wire.Mark(), web.Mark()};
	ASSERT_TRUE(server.program.writeInput("/set mode tb\n"));
	EXPECT_TRUE(server.waitFor(all, [&] { return countsDown(levelStatesFrom(wire, marks[0])) && countsDown(levelStatesFrom(web, marks[1])); }, 60000))
		<< server.program.out;
	JoinBot* bots[] = {&wire, &web};
	for (std::size_t i = 0; i < 2; i++) {
		JoinBot& bot = *bots[i];
		const JoinBot& other = *bots[1 - i];
		SCOPED_TRACE(bot.Name());
		std::size_t after = 0;
		for (const auto& [mark, rules] : bot.RulesPackets()) {
			if (mark > marks[i]) {
				after++;
				EXPECT_EQ(rules.Keys.GameMode, std::uint8_t(Zelk2::Multiplayer::MpGameMode::TeamBattle));
				EXPECT_EQ(rules.OwnTeam, other.TeamOf(bot.Player().Id));
			}
		}
		EXPECT_GT(after, 0u);
	}

	// As of the same full update, both hold the same state: mode, round state, rules, teams, every
	// actor with its path and position. Each is told the other's player's path, not its own.
	const std::size_t fullMark = wire.FullUpdateSequences().size();
	ASSERT_TRUE(wire.SendRaw({std::uint8_t(Zelk2::Multiplayer::ClientPacketType::ForceResyncActors)}));
	std::optional<std::uint32_t> common;
	std::size_t pumps = 0;
	EXPECT_TRUE(server.waitFor(all, [&] {
		const std::vector<std::uint32_t> wireFull = wire.FullUpdateSequences();
		const std::vector<std::uint32_t> webFull = web.FullUpdateSequences();
		for (std::size_t k = fullMark; k < wireFull.size(); k++) {
			if (std::find(webFull.begin(), webFull.end(), wireFull[k]) != webFull.end()) {
				common = wireFull[k];
				return true;
			}
		}
		// The server lets one request a second through: ask again now and then until one is answered.
		if (++pumps % 500 == 0) {
			static_cast<void>(wire.SendRaw({std::uint8_t(Zelk2::Multiplayer::ClientPacketType::ForceResyncActors)}));
		}
		return false;
	}, 60000)) << server.program.out;
	ASSERT_TRUE(common.has_value());
	std::optional<MultiplayerTesting::SharedState> wireState = wire.StateAtFullUpdate(*common);
	std::optional<MultiplayerTesting::SharedState> webState = web.StateAtFullUpdate(*common);
	ASSERT_TRUE(wireState.has_value() && webState.has_value());
	wireState->Actors[wire.Player().Id].MetadataPath = webState->Actors[wire.Player().Id].MetadataPath;
	webState->Actors[web.Player().Id].MetadataPath = wireState->Actors[web.Player().Id].MetadataPath;
	EXPECT_EQ(wireState->GameMode, std::uint8_t(Zelk2::Multiplayer::MpGameMode::TeamBattle));
	EXPECT_EQ(wireState->Actors.size(), 202u);
	EXPECT_TRUE(*wireState == *webState) << "ENet / WebSocket:" << wireState->differencesFrom(*webState);
	EXPECT_EQ(wireState->digest(), webState->digest());

	Testing::ChildResult result;
	EXPECT_TRUE(server.stop(result)) << Testing::describe(result);
	EXPECT_EQ(result.out.find("- Malformed packet"), std::string::npos) << result.out;
}
