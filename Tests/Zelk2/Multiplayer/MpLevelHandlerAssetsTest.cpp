// The files a client must hold: the list a server level builds when it starts, where a file is found
// on either side (a name that leaves the folders finds nothing), the checksum, and the streaming of
// missing files to one peer on a thread the test joins: an empty file, a file of one whole chunk, a
// peer that leaves in the middle of a file, and a thread that cannot start.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

using MultiplayerTesting::FakeClock;
using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using Testing::str;
using Zelk2::Multiplayer::AssetType;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerPacketType;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// Runs a server's level handler over a recording transport and compares what it lists,
	// resolves and streams with the expected files and packets. A fixture test creates the server
	// and its level, and joins a peer; where it streams, it fills the asset list through addAsset
	// and installs a thread starter before stream() hands pointers into that list to
	// StartAssetStreaming. The path and checksum tests need no server, as they call static
	// functions directly. The starter is static state shared between tests, so teardown puts it
	// back to null.
	constexpr std::uint8_t StreamType = std::uint8_t(ServerPacketType::StreamAsset);

	// Lets a test fill the list without loading a level, and start a stream without a client's
	// answer to the file check.
	class TestLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		// The size is stated by the caller rather than read from the disk, so a test may list a
		// file that does not exist. The checksum stays 0, as the streaming tests do not compare
		// it.
		void addAsset(AssetType type, const std::string& name, const std::string& path, std::int64_t size)
		{
			_requiredAssets.push_back(RequiredAsset{type, 0, Testing::view(name), Testing::view(path), size});
		}
		// Treats the whole list as missing, in list order. The pointers lead into _requiredAssets,
		// so the list must not change while a stream runs; with runAndJoin the stream is over when
		// this returns.
		bool stream(const Peer& peer, std::shared_ptr<PeerDescriptor> descriptor)
		{
			Haxel::Containers::SmallVector<const RequiredAsset*, 6> missing;
			for (const RequiredAsset& asset : _requiredAssets) {
				missing.push_back(&asset);
			}
			return StartAssetStreaming(peer, std::move(descriptor), std::move(missing));
		}
	};

	/** Starts the streaming thread and joins it before the call returns: the test sees every send. */
	bool runAndJoin(Vorn::Thread& thread, Vorn::Thread::ThreadFuncDelegate function, void* argument)
	{
		// Join is reached only when Run succeeded, so a thread that did not start is not waited
		// for and the result is false.
		return thread.Run(function, argument) && thread.Join();
	}

	// Plays a thread that fails to start: the function and its argument are never used.
	bool refuse(Vorn::Thread&, Vorn::Thread::ThreadFuncDelegate, void*)
	{
		return false;
	}

	/** A transport whose peer leaves (its authentication is cleared) once the first chunk is handed over. */
	class LeavingTransport : public RecordingTransport
	{
	public:
		using RecordingTransport::RecordingTransport;

		void OnSend(const Peer& peer, Zelk2::Multiplayer::NetworkChannel channel, std::uint8_t packetType,
			Haxel::Containers::ArrayView<const std::uint8_t> payload) override
		{
			// Recorded before the peer leaves, so the chunk that triggers the leaving is itself
			// among the sent packets.
			RecordingTransport::OnSend(peer, channel, packetType, payload);
			// The first payload byte is the kind of stream packet, and 2 is data. The begin
			// packet, kind 1, must not trigger this, or the peer would be gone before its first
			// chunk.
			if (leaving != nullptr && packetType == StreamType && !payload.empty() && payload[0] == 2) {
				leaving->IsAuthenticated = false;
			}
		}

		// Null unless a test sets it, and then the transport only records. It has to be the same
		// descriptor the stream is started with, or the stream would not notice the change.
		std::shared_ptr<PeerDescriptor> leaving;
	};

	// Starts from zlib's initial value 0, so an empty string gives 0.
	std::uint32_t crcOf(const std::string& bytes)
	{
		return std::uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
	}

	class MpLevelHandlerAssetsTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			MpLevelHandler::SetAssetStreamStarter(nullptr);
			// The level was created with a pointer to the manager, so it is released before the
			// manager is disposed.
			_level.reset();
			_manager.Dispose();
		}
		// A failed assertion here ends only this method: _level stays null and the calling test
		// goes on.
		void startServer()
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			_level = Zelk2::IScreenHandler::Create<TestLevel>(&_root, &_manager);
		}
		// Hands the peer back through the argument and the descriptor as the result. The result is
		// a second owner beside the manager, which the count at the end of the last test relies
		// on.
		std::shared_ptr<PeerDescriptor> joinPeer(Peer& peer)
		{
			peer = _transport.makeEnetPeer();
			EXPECT_TRUE(_transport.connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = _manager.GetPeerDescriptor(peer);
			descriptor->PlayerName = "Joiner";
			descriptor->IsAuthenticated = true;
			// The state a peer is in once it has answered the check of its files, which is when a
			// stream to it begins.
			descriptor->LevelState = PeerDescriptor::LoadingLevel;
			return descriptor;
		}
		/** The kinds of the streamed packets to `peer`, with each data packet's length. */
		std::vector<std::string> streamedTo(const Peer& peer)
		{
			std::vector<std::string> result;
			for (const MultiplayerTesting::SentPacket& packet : _transport.sentTo(peer)) {
				if (packet.Type == StreamType) {
					const std::uint8_t kind = packet.Bytes.at(0);
					// The length counts the whole packet with its header, so a full chunk of 8192
					// bytes shows as "data 8196".
					result.push_back(kind == 1 ? "begin" : kind == 3 ? "end" : "data " + std::to_string(packet.Bytes.size()));
				} else {
					// Other packets appear as their type number, so the list also shows where they
					// fall among the stream's packets.
					result.push_back(std::to_string(packet.Type));
				}
			}
			return result;
		}

		FakeClock _clock;
		LevelTesting::RecordingRoot _root;
		RecordingHandler _handler;
		NetworkManager _manager;
		// Built from the manager, so it is declared after it and destroyed before it.
		LeavingTransport _transport{_manager};
		std::shared_ptr<TestLevel> _level;
	};
}

TEST_F(MpLevelHandlerAssetsTest, AStartedLevelListsItsFileAndTileSetWithSizesAndChecksumsAndResetsThePeers)
{
	LevelTesting::LevelContent content;
	LevelTesting::WithoutTileTextures noTextures;
	const Fixtures::LevelFile level = LevelTesting::textLevel({"......", "..S...", "######"});
	content.writeLevel("tests/arena", level);
	startServer();
	Peer peer;
	// Put in the furthest state, so that the return to Authenticated at the end of the test is
	// visible.
	joinPeer(peer)->LevelState = PeerDescriptor::PlayerSpawned;

	ASSERT_TRUE(_level->Initialize(LevelTesting::levelRecord("tests/arena")));
	const auto& assets = _level->GetRequiredAssets();
	// No music: the level file and its one tile set.
	ASSERT_EQ(assets.size(), 2u);
	// The same level is serialised a second time, so size and checksum are compared with the
	// file's real bytes and not with fixed numbers.
	const std::string levelBytes = Fixtures::LevelFileWriter::Write(level);
	EXPECT_EQ(assets[0].Type, AssetType::Level);
	EXPECT_EQ(str(assets[0].Name), "tests/arena");
	EXPECT_EQ(assets[0].Size, std::int64_t(levelBytes.size()));
	EXPECT_EQ(assets[0].Crc32, crcOf(levelBytes));
	EXPECT_EQ(assets[1].Type, AssetType::TileSet);
	EXPECT_EQ(str(assets[1].Name), LevelTesting::TileSetName);
	EXPECT_EQ(assets[1].Crc32, crcOf(LevelTesting::tileSetFile()));
	// The level keeps the path found without a server id, which rules out the downloads folder.
	EXPECT_EQ(assets[1].Path, MpLevelHandler::ResolveAssetPath(AssetType::TileSet, LevelTesting::TileSetName, nullptr, false));
	EXPECT_EQ(_manager.GetPeerDescriptor(peer)->LevelState.load(), std::uint32_t(PeerDescriptor::Authenticated));
}

TEST(MpLevelHandlerAssetsPathTest, AssetsAreFoundInTheDownloadsThenTheContentFolders)
{
	ContentTesting::ContentFolder folder;
	const Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	// The bytes 0x00 and 0x01 show that each byte becomes two digits, and 0xAB that the digits are
	// lower case: the folder starts with "0001ab".
	const std::uint8_t id[16] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xFF};
	const std::string downloads = str(resolver.GetCachePath()) + "Downloads/0001abcdef102030405060708090a0ff/";

	// With the last argument true, the path in the downloads comes back although no file is there
	// yet.
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::Level, "ep/one", id, true)), downloads + "ep/one.qzl");
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::TileSet, "Ice", id, true)), downloads + "Ice.qzt");
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::Music, "song.it", id, true)), downloads + "song.it");
	// A type beyond the known ones has no path, even with a valid id. Without an id there is no
	// downloads folder to name, so the next call finds nothing either.
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType(4), "song.it", id, true)), "");
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::Level, "ep/one", nullptr, true)), "");

	// Without a download, the content folders answer; with one, the download does.
	folder.Write("Episodes/ep/one.qzl", "level");
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::Level, "ep/one", id, false)), str(resolver.GetCachePath()) + "Episodes/ep/one.qzl");
	folder.Write("Downloads/0001abcdef102030405060708090a0ff/ep/one.qzl", "downloaded");
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::Level, "ep/one", id, false)), downloads + "ep/one.qzl");

	// Music: the content folder, then the legacy folder in any letter case, then nothing.
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::Music, "tune.it", nullptr, false)), "");
	ASSERT_TRUE(Testing::WriteFile(str(resolver.GetSourcePath()) + "TUNE.IT", "legacy"));
	// The result carries the name as it is on the disk, "TUNE.IT", and not the spelling that was
	// asked for.
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::Music, "tune.it", nullptr, false)), str(resolver.GetSourcePath()) + "TUNE.IT");
	folder.WriteContent("Music/tune.it", "shipped");
	// The legacy file still exists here, so this shows the order of the two folders.
	EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(AssetType::Music, "tune.it", nullptr, false)), str(resolver.GetContentPath()) + "Music/tune.it");
}

TEST(MpLevelHandlerAssetsPathTest, ANameThatLeavesTheFoldersFindsNothing)
{
	ContentTesting::ContentFolder folder;
	const std::uint8_t id[16] = {};
	// One name climbs at once, one is absolute, one enters a folder and then climbs out past it,
	// and one is empty.
	for (const char* name : {"../../etc/passwd", "/etc/passwd", "ep/../../x", ""}) {
		// A new capture for each name, so that the warning for one name cannot satisfy the check
		// of the next.
		Testing::LogCapture log;
		for (AssetType type : {AssetType::Level, AssetType::TileSet, AssetType::Music}) {
			EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(type, name, id, true)), "") << name;
			EXPECT_EQ(str(MpLevelHandler::ResolveAssetPath(type, name, id, false)), "") << name;
		}
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "is not a path within the content folders")) << name;
	}
}

TEST(MpLevelHandlerAssetsCrcTest, TheChecksumIsZlibsOverWhatIsLeftOfTheStream)
{
	// 0xCBF43926 is the standard CRC-32 check value of "123456789". The third row skips its two
	// leading bytes and must give the same sum, so the reading starts at the stream's position and
	// not at its beginning.
	const struct
	{
		std::string Bytes;
		std::int64_t Skip;
		std::uint32_t Expected;
	} cases[] = {
		{"", 0, 0},
		{"123456789", 0, 0xCBF43926u},
		{"xx123456789", 2, 0xCBF43926u},
		{std::string(20000, 'z'), 0, crcOf(std::string(20000, 'z'))},
	};
	for (const auto& c : cases) {
		Haxel::IO::MemoryStream stream(c.Bytes.data(), std::int64_t(c.Bytes.size()));
		stream.Seek(c.Skip, Haxel::IO::SeekOrigin::Begin);
		EXPECT_EQ(MpLevelHandler::CalculateStreamCrc32(stream), c.Expected) << c.Bytes.size();
	}
}

TEST_F(MpLevelHandlerAssetsTest, MissingFilesStreamInChunksThenTheLevelLoads)
{
	Testing::TempDir files;
	const std::string empty = files.file("empty.it");
	const std::string whole = files.file("whole.qzt");
	ASSERT_TRUE(Testing::WriteFile(empty, ""));
	// Exactly one chunk long, so one data packet must follow the begin, with no empty one after
	// it.
	ASSERT_TRUE(Testing::WriteFile(whole, std::string(8192, 'w')));
	startServer();
	_level->addAsset(AssetType::Music, "empty.it", empty, 0);
	_level->addAsset(AssetType::TileSet, "Whole", whole, 8192);
	// This file is never written, so opening it fails although the list gives it 5 bytes.
	_level->addAsset(AssetType::Level, "gone", files.file("gone.qzl"), 5);
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer);
	MpLevelHandler::SetAssetStreamStarter(runAndJoin);
	Testing::LogCapture log;

	ASSERT_TRUE(_level->stream(peer, descriptor));
	// An empty file and one that does not open have no data between their begin and end.
	const std::vector<std::string> expected = {"begin", "end", "begin", "data 8196", "end", "begin", "end", std::to_string(std::uint8_t(ServerPacketType::LoadLevel))};
	EXPECT_EQ(streamedTo(peer), expected);
	const auto begins = _transport.sentTo(peer, StreamType);
	// Kind 1, type 2, the name's length 5 and the name, then the size as a signed variable-length
	// number: 8192 is doubled to 16384, which takes the bytes 0x80 0x80 0x01.
	EXPECT_EQ(begins[2].Bytes, (Bytes{1, 2, 5, 'W', 'h', 'o', 'l', 'e', 0x80, 0x80, 0x01}));
	// The data packet holds its length in the same coding after the kind byte. That makes a header
	// of 4 bytes, hence 8196 in all.
	EXPECT_EQ(begins[3].Bytes[1], 0x80);
	EXPECT_EQ(begins[3].Bytes[2], 0x80);
	EXPECT_EQ(begins[3].Bytes[3], 0x01);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Started streaming 3 assets to peer \"Joiner\" ["));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Finished streaming 3 assets to peer \"Joiner\" ["));
}

TEST_F(MpLevelHandlerAssetsTest, APeerThatLeavesMidFileGetsThatFilesEndAndNothingMore)
{
	Testing::TempDir files;
	const std::string large = files.file("large.it");
	// Three chunks long and listed twice, so going on after the leaving would show as more data or
	// as a second begin.
	ASSERT_TRUE(Testing::WriteFile(large, std::string(3 * 8192, 'l')));
	startServer();
	_level->addAsset(AssetType::Music, "large.it", large, 3 * 8192);
	_level->addAsset(AssetType::Music, "large.it", large, 3 * 8192);
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer);
	_transport.leaving = descriptor;
	MpLevelHandler::SetAssetStreamStarter(runAndJoin);

	ASSERT_TRUE(_level->stream(peer, descriptor));
	// The first chunk was already handed over when the peer left. The end still follows it, but
	// LoadLevel does not.
	EXPECT_EQ(streamedTo(peer), (std::vector<std::string>{"begin", "data 8196", "end"}));
}

TEST_F(MpLevelHandlerAssetsTest, AThreadThatCannotStartSendsNothing)
{
	startServer();
	_level->addAsset(AssetType::Music, "a.it", "/nonexistent/a.it", 1);
	Peer peer;
	std::shared_ptr<PeerDescriptor> descriptor = joinPeer(peer);
	MpLevelHandler::SetAssetStreamStarter(refuse);
	EXPECT_FALSE(_level->stream(peer, descriptor));
	EXPECT_TRUE(_transport.sentTo(peer).empty());
	// The job let go of the level and the descriptor again.
	EXPECT_EQ(_level.use_count(), 1);
	// The two owners left are this test's variable and the manager.
	EXPECT_EQ(descriptor.use_count(), 2);
}
