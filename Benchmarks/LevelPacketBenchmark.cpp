// A running level's packets from the transport to the next frame, beside plain code doing the same.
//
// - Decode: `PlayerUpdate` and `PlayerKeyPress` into a server level, `PlaySfx` and `PlayerSetProperty`
//   (sub-type 3, health) into a client level, each through MpLevelHandler::OnPacketReceived with the
//   posted action queued into the root controller's own queue; one iteration is one frame: 64 packets,
//   each from its own peer (the server's peers are authenticated and playing), then the root
//   controller's begin-frame runs what was posted. Timed whole (the queue's run too) on the one busy
//   thread. The fake clock moves a frame (16 ms) per iteration, so that no peer comes near its packet
//   limit. The posted actions find no player and do nothing more (the movement checks and the player
//   properties come later), and the client's `PlayerSetProperty` handler takes its packet unread for
//   now, so that its line is the dispatch alone until the properties come. The plain peer reads the same fields from a Haxel::IO::MemoryStream into a
//   struct, pushes it into a mutex-guarded std::vector and pops the frame's entries; the peer with the
//   rules also finds the sender's record (a std::unordered_map under a mutex), counts the packet into
//   its window of the same clock and checks its authentication first, as the server's dispatcher does;
//   the peer with the rules and the post also hands each entry over as a std::function bound to a weak
//   reference of its level, which the frame locks before the call, as a level's posted action is (the
//   client's `PlaySfx` has that peer without the rules, which a client does not apply).
// - Traffic: 127 peers on the server's test transport send 20 packets a second each, 16 `PlayerUpdate`
//   (18-byte payloads, channel 1) and 4 `PlayerKeyPress` (2 to 7 bytes, channel 0), the peers' sends
//   spread evenly over every 50 ms; one iteration is one second of the fake clock, which moves to each
//   packet's millisecond before it arrives, so that every peer's rate-limit window opens and closes as
//   real seconds would make it. The time is that spent delivering the packets (the network thread's
//   share); the 60 frames of that second run between deliveries, outside it, and their time is the
//   counter "frames_ms". Everything runs on one thread that never waits, so its time is its CPU time.
//   Beside it the same traffic into NetworkBenchmark's counting handler, and into a plain handler doing
//   the rules' work (record look-up, window, authentication, decode, plain queue), once more posting
//   each entry as an action bound to its level instead.
// After the run our time is printed as a ratio of each peer's.

#include "BenchmarkSupport.h"

#include <Main/GameEventHandler.h>
#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/Clock.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/Multiplayer/LevelPacketHandling.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketEncoding.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include "Zelk2/Multiplayer/Fixtures/LevelPacketBytes.h"
#include "Zelk2/Multiplayer/Fixtures/RecordingTransport.h"
#include "Zelk2/Multiplayer/Fixtures/ServiceTime.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using MultiplayerTesting::payloadOf;
using MultiplayerTesting::viewOf;
using Haxel::Containers::ArrayView;
using MultiplayerTesting::FakeClock;
using MultiplayerTesting::RecordingTransport;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::ConnectionResult;
using Zelk2::Multiplayer::INetworkHandler;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::Reason;
using Zelk2::Multiplayer::ServerPacketType;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	constexpr std::size_t PacketsPerFrame = 64;
	constexpr std::uint64_t FrameMs = 16;
	constexpr std::size_t TrafficPeers = 127;
	constexpr std::uint32_t TickMs = 50;
	constexpr std::uint32_t FramesPerSecond = 60;
	/** Of every five ticks of a peer, one sends its pressed keys instead of its position. */
	constexpr std::uint32_t KeyPressEvery = 5;
	constexpr std::uint8_t PlayerHealthProperty = 3;

	/**
		The time of the one busy thread, which neither waits nor sleeps: its CPU time, but read from the
		monotonic clock, whose read costs a few nanoseconds where the thread's CPU clock is a system call
		that would weigh more than a frame's packets.
	*/
	double busySeconds()
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
	}

	std::vector<std::uint8_t> playerUpdate(std::uint32_t actorId, std::uint32_t step)
	{
		Packets::Client::PlayerUpdate packet;
		packet.ActorId = actorId;
		packet.ClientTime = 86400000ull + step * TickMs;
		packet.PositionX = 1200.0f + float(actorId * 37 + step * 3);
		packet.PositionY = 3400.5f - float(actorId * 11 + step);
		packet.SpeedX = (step % 2 == 0 ? 4.25f : -3.5f);
		packet.SpeedY = -1.0f + float(step % 7);
		packet.Flags = 0x20 | (step % 4) | (actorId % 2 == 0 ? 0x10 : 0);
		return payloadOf(packet);
	}

	std::vector<std::uint8_t> playerKeyPress(std::uint32_t actorId, std::uint32_t step)
	{
		Packets::Client::PlayerKeyPress packet;
		packet.ActorId = actorId;
		// A key or two held, some from a gamepad.
		packet.PressedActions = (1ull << (step % 9)) | (step % 3 == 0 ? (1ull << (32 + step % 5)) : 0);
		return payloadOf(packet);
	}

	std::vector<std::uint8_t> playSfx(std::uint32_t actorId, std::uint32_t step)
	{
		static const char* const Names[] = {"Jump", "Land", "WeaponBlaster", "PickupGem", "HurtSoft", "Spring"};
		Packets::Server::PlaySfx packet;
		packet.ActorId = actorId;
		packet.Relative = std::uint8_t(step % 2);
		packet.Gain = 0.8f;
		packet.Pitch = 1.0f + float(step % 5) * 0.05f;
		packet.Identifier = Names[step % 6];
		return payloadOf(packet);
	}

	std::vector<std::uint8_t> playerSetProperty(std::uint32_t actorId, std::uint32_t step)
	{
		PacketWriter writer;
		writer.WriteValue<std::uint8_t>(PlayerHealthProperty);
		writer.WriteVariableUint32(actorId);
		writer.WriteVariableInt32(std::int32_t(1 + step % 5));
		const ArrayView<const std::uint8_t> bytes = writer.GetPayload();
		return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
	}

	std::unique_ptr<GameEventHandler> makeRootController()
	{
		std::unique_ptr<Vorn::IAppEventHandler> handler = GameEventHandler::Create();
		return std::unique_ptr<GameEventHandler>(static_cast<GameEventHandler*>(handler.release()));
	}

	/** Forwards the transport's packets to the level, as the root controller forwards those it does not keep. */
	class LevelForwarder : public INetworkHandler
	{
	public:
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer& peer, std::uint8_t, std::uint8_t packetType, ArrayView<const std::uint8_t> data) override
		{
			if (Level != nullptr) {
				static_cast<void>(Level->OnPacketReceived(peer, packetType, data));
			}
		}

		std::shared_ptr<MpLevelHandler> Level;
	};

	/** NetworkBenchmark's peer: counts what arrives. */
	class CountingHandler : public INetworkHandler
	{
	public:
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer&, std::uint8_t, std::uint8_t, ArrayView<const std::uint8_t>) override
		{
			received.fetch_add(1, std::memory_order_relaxed);
		}

		std::atomic<std::uint64_t> received{0};
	};

	// The plain side: the same fields read from a MemoryStream into structs, handed over in a plain queue.

	struct PlainUpdate
	{
		Peer From;
		std::uint32_t ActorId;
		std::uint64_t ClientTime;
		float X, Y, SpeedX, SpeedY;
		std::uint32_t Flags;
	};

	struct PlainKeyPress
	{
		Peer From;
		std::uint32_t ActorId;
		std::uint64_t Pressed;
	};

	struct PlainSfx
	{
		std::uint32_t ActorId;
		std::uint8_t Relative;
		float Gain, Pitch;
		std::string Identifier;
	};

	struct PlainProperty
	{
		std::uint8_t Type;
		std::uint32_t ActorId;
		std::int32_t Value;
	};

	PlainUpdate readUpdate(const Peer& peer, ArrayView<const std::uint8_t> data)
	{
		Haxel::IO::MemoryStream stream(data.data(), std::int64_t(data.size()));
		PlainUpdate update;
		update.From = peer;
		update.ActorId = stream.ReadVariableUint32();
		update.ClientTime = stream.ReadVariableUint64();
		update.X = float(stream.ReadValue<std::int32_t>()) / 512.0f;
		update.Y = float(stream.ReadValue<std::int32_t>()) / 512.0f;
		update.SpeedX = float(stream.ReadValue<std::int16_t>()) / 512.0f;
		update.SpeedY = float(stream.ReadValue<std::int16_t>()) / 512.0f;
		update.Flags = stream.ReadVariableUint32();
		return update;
	}

	PlainKeyPress readKeyPress(const Peer& peer, ArrayView<const std::uint8_t> data)
	{
		Haxel::IO::MemoryStream stream(data.data(), std::int64_t(data.size()));
		PlainKeyPress keyPress;
		keyPress.From = peer;
		keyPress.ActorId = stream.ReadVariableUint32();
		keyPress.Pressed = stream.ReadVariableUint64();
		return keyPress;
	}

	PlainSfx readSfx(ArrayView<const std::uint8_t> data)
	{
		Haxel::IO::MemoryStream stream(data.data(), std::int64_t(data.size()));
		PlainSfx sfx;
		sfx.ActorId = stream.ReadVariableUint32();
		sfx.Relative = stream.ReadValue<std::uint8_t>();
		sfx.Gain = Zelk2::Multiplayer::HalfToFloat(stream.ReadValue<std::uint16_t>());
		sfx.Pitch = Zelk2::Multiplayer::HalfToFloat(stream.ReadValue<std::uint16_t>());
		const std::uint32_t length = stream.ReadVariableUint32();
		if (length <= 128 && length <= std::uint64_t(stream.GetSize() - stream.GetPosition())) {
			sfx.Identifier.resize(length);
			stream.Read(sfx.Identifier.data(), length);
		}
		return sfx;
	}

	PlainProperty readProperty(ArrayView<const std::uint8_t> data)
	{
		Haxel::IO::MemoryStream stream(data.data(), std::int64_t(data.size()));
		PlainProperty property;
		property.Type = stream.ReadValue<std::uint8_t>();
		property.ActorId = stream.ReadVariableUint32();
		property.Value = stream.ReadVariableInt32();
		return property;
	}

	/** A queue from the network thread to the next frame, as plain as it comes. */
	template<class T>
	class PlainQueue
	{
	public:
		void Push(T&& entry)
		{
			std::lock_guard<std::mutex> lock(_mutex);
			_entries.push_back(std::move(entry));
		}
		/** The frame's turn: takes what was pushed and hands each entry to `use`. */
		template<class Use>
		void Run(Use use)
		{
			{
				std::lock_guard<std::mutex> lock(_mutex);
				_running.swap(_entries);
			}
			for (T& entry : _running) {
				use(entry);
			}
			_running.clear();
		}

	private:
		std::mutex _mutex;
		std::vector<T> _entries;
		std::vector<T> _running;
	};

	/**
		A queue of deferred actions done plainly: each entry a std::function holding the decoded fields
		(on the heap, as anything beyond its small buffer is) beside the weak reference to the level it is
		bound to, which the frame locks before it calls; what a level's posted action costs beyond a plain
		struct in a plain queue.
	*/
	class PlainPostQueue
	{
	public:
		void Post(std::weak_ptr<void> owner, std::function<void()>&& action)
		{
			std::lock_guard<std::mutex> lock(_mutex);
			_entries.push_back({std::move(owner), std::move(action)});
		}
		void Run()
		{
			{
				std::lock_guard<std::mutex> lock(_mutex);
				_running.swap(_entries);
			}
			for (Entry& entry : _running) {
				if (const std::shared_ptr<void> owner = entry.Owner.lock()) {
					entry.Action();
				}
			}
			_running.clear();
		}

	private:
		struct Entry
		{
			std::weak_ptr<void> Owner;
			std::function<void()> Action;
		};
		std::mutex _mutex;
		std::vector<Entry> _entries;
		std::vector<Entry> _running;
	};

	/** What the plain server keeps of a peer for the rules: its window and whether it is in. */
	struct PlainPeerRecord
	{
		std::uint64_t WindowStart = 0;
		std::uint32_t Count = 0;
		bool Authenticated = true;
	};

	/** The dispatcher's rules done plainly: the sender's record, its window, its authentication, the type's range. */
	class PlainRules
	{
	public:
		void Add(const Peer& peer)
		{
			_records[peer.EnetPeer] = PlainPeerRecord{};
		}
		bool Admit(const Peer& peer, std::uint8_t type)
		{
			std::lock_guard<std::mutex> lock(_mutex);
			const auto found = _records.find(peer.EnetPeer);
			if (found == _records.end()) {
				return false;
			}
			PlainPeerRecord& record = found->second;
			const std::uint64_t now = Zelk2::Multiplayer::PacketHandling::NowMs();
			if (now - record.WindowStart >= 1000) {
				record.WindowStart = now;
				record.Count = 1;
			} else if (++record.Count > 300) {
				return false;
			}
			return record.Authenticated && type >= 3 && type <= 37;
		}

	private:
		std::mutex _mutex;
		std::unordered_map<const void*, PlainPeerRecord> _records;
	};

	/** The plain server: the rules, then the two movement packets decoded and queued. */
	class PlainServerHandler : public INetworkHandler
	{
	public:
		ConnectionResult OnPeerConnected(const Peer&, std::uint32_t) override
		{
			return {};
		}
		void OnPeerDisconnected(const Peer&, Reason) override {}
		void OnPacketReceived(const Peer& peer, std::uint8_t, std::uint8_t packetType, ArrayView<const std::uint8_t> data) override
		{
			if (!Rules.Admit(peer, packetType)) {
				return;
			}
			if (packetType == std::uint8_t(ClientPacketType::PlayerUpdate)) {
				push(readUpdate(peer, data), Updates);
			} else if (packetType == std::uint8_t(ClientPacketType::PlayerKeyPress)) {
				push(readKeyPress(peer, data), KeyPresses);
			}
		}
		void RunFrame()
		{
			Updates.Run([](PlainUpdate& entry) { benchmark::DoNotOptimize(entry); });
			KeyPresses.Run([](PlainKeyPress& entry) { benchmark::DoNotOptimize(entry); });
			Posts.Run();
		}

		PlainRules Rules;
		/** Each entry is posted as an action bound to its level, as a level's are, instead of queued plainly. */
		bool PostsActions = false;
		PlainPostQueue Posts;
		std::shared_ptr<int> Owner = std::make_shared<int>(0);
		PlainQueue<PlainUpdate> Updates;
		PlainQueue<PlainKeyPress> KeyPresses;

	private:
		template<class T>
		void push(T&& entry, PlainQueue<T>& queue)
		{
			if (PostsActions) {
				Posts.Post(Owner, [entry = std::move(entry)]() mutable { benchmark::DoNotOptimize(entry); });
			} else {
				queue.Push(std::move(entry));
			}
		}
	};

	/** A server or client level on the test transport, posting to a real root controller. */
	struct LevelOnTransport
	{
		explicit LevelOnTransport(INetworkHandler& handler) : Handler(handler) {}
		~LevelOnTransport()
		{
			Level.reset();
			Manager.Dispose();
		}

		/** A server with `peers` peers, authenticated and playing. */
		bool StartServer(std::size_t peers)
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			if (!Manager.CreateServer(&Handler, std::move(configuration))) {
				return false;
			}
			for (std::size_t i = 0; i < peers; i++) {
				const Peer peer = Transport.makeEnetPeer();
				if (!Transport.connect(peer).IsSuccessful()) {
					return false;
				}
				const std::shared_ptr<PeerDescriptor> descriptor = Manager.GetPeerDescriptor(peer);
				if (descriptor == nullptr) {
					return false;
				}
				descriptor->PlayerName = "Bot";
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = PeerDescriptor::PlayerSpawned;
				Peers.push_back(peer);
			}
			return true;
		}
		bool StartClient()
		{
			Manager.CreateClient(&Handler, "127.0.0.1", 7438, 0);
			const Peer server = Transport.makeEnetPeer();
			if (!Transport.connect(server).IsSuccessful()) {
				return false;
			}
			Peers.push_back(server);
			return true;
		}
		void MakeLevel()
		{
			Level = Zelk2::IScreenHandler::Create<MpLevelHandler>(Root.get(), &Manager);
		}

		FakeClock Clock;
		std::unique_ptr<GameEventHandler> Root = makeRootController();
		INetworkHandler& Handler;
		NetworkManager Manager;
		RecordingTransport Transport{Manager};
		std::shared_ptr<MpLevelHandler> Level;
		std::vector<Peer> Peers;
	};

	using MakePayload = std::vector<std::uint8_t> (*)(std::uint32_t actorId, std::uint32_t step);

	/** A frame's packets: the i-th from the i-th peer (or all from the server), four variants each. */
	std::vector<std::vector<std::uint8_t>> framePayloads(MakePayload make)
	{
		std::vector<std::vector<std::uint8_t>> payloads;
		for (std::uint32_t variant = 0; variant < 4; variant++) {
			for (std::uint32_t i = 0; i < PacketsPerFrame; i++) {
				payloads.push_back(make(1 + i, variant * 7 + i));
			}
		}
		return payloads;
	}

	template<class Frame>
	void timeFrames(benchmark::State& state, Frame frame)
	{
		std::uint32_t variant = 0;
		for (auto _ : state) {
			const double start = busySeconds();
			frame(variant);
			state.SetIterationTime(busySeconds() - start);
			FakeClock::Advance(FrameMs);
			variant = (variant + 1) % 4;
		}
		state.SetItemsProcessed(std::int64_t(state.iterations() * PacketsPerFrame));
	}

	/** Our side of a decoding line: the frame's packets through the level, then the root controller's frame. */
	void decodeThroughLevel(benchmark::State& state, bool server, std::uint8_t type, MakePayload make)
	{
		LevelForwarder forwarder;
		LevelOnTransport setup(forwarder);
		if (!(server ? setup.StartServer(PacketsPerFrame) : setup.StartClient())) {
			state.SkipWithError("the level's network could not start");
			return;
		}
		setup.MakeLevel();
		const std::vector<std::vector<std::uint8_t>> payloads = framePayloads(make);
		MpLevelHandler& level = *setup.Level;
		GameEventHandler& root = *setup.Root;
		timeFrames(state, [&](std::uint32_t variant) {
			for (std::size_t i = 0; i < PacketsPerFrame; i++) {
				const Peer& from = setup.Peers[server ? i : 0];
				benchmark::DoNotOptimize(level.OnPacketReceived(from, type, viewOf(payloads[variant * PacketsPerFrame + i])));
			}
			root.OnBeginFrame();
		});
	}

	/** The plain side of a decoding line; `rules` first passes each packet through the dispatcher's rules done plainly. */
	/** What a plain decoding line does beyond reading into a struct and queueing it. */
	enum class PlainWork
	{
		Decode,
		/** The dispatcher's rules first. */
		Rules,
		/** Each entry posted as an action bound to its level, as a client's are (it has no peers' rules). */
		Post,
		/** The rules, and each entry posted as an action bound to its level. */
		RulesAndPost,
	};

	template<class T, class Read>
	void decodePlainly(benchmark::State& state, std::uint8_t type, MakePayload make, Read read, PlainWork work)
	{
		const bool rules = (work == PlainWork::Rules || work == PlainWork::RulesAndPost);
		FakeClock clock;
		std::vector<Peer> peers;
		PlainRules plainRules;
		for (std::uintptr_t i = 0; i < PacketsPerFrame; i++) {
			peers.push_back(Peer(reinterpret_cast<ENetPeer*>(0x7E57000 + 0x40 * (i + 1))));
			plainRules.Add(peers.back());
		}
		const std::vector<std::vector<std::uint8_t>> payloads = framePayloads(make);
		PlainQueue<T> queue;
		PlainPostQueue posts;
		const std::shared_ptr<int> level = std::make_shared<int>(0);
		timeFrames(state, [&](std::uint32_t variant) {
			for (std::size_t i = 0; i < PacketsPerFrame; i++) {
				if (rules && !plainRules.Admit(peers[i], type)) {
					continue;
				}
				T entry = read(peers[i], viewOf(payloads[variant * PacketsPerFrame + i]));
				if (work == PlainWork::Post || work == PlainWork::RulesAndPost) {
					posts.Post(level, [entry]() mutable { benchmark::DoNotOptimize(entry); });
				} else {
					queue.Push(std::move(entry));
				}
			}
			queue.Run([](T& entry) { benchmark::DoNotOptimize(entry); });
			posts.Run();
		});
	}

	constexpr std::uint8_t UpdateType = std::uint8_t(ClientPacketType::PlayerUpdate);
	constexpr std::uint8_t KeyPressType = std::uint8_t(ClientPacketType::PlayerKeyPress);
	constexpr std::uint8_t SfxType = std::uint8_t(ServerPacketType::PlaySfx);
	constexpr std::uint8_t PropertyType = std::uint8_t(ServerPacketType::PlayerSetProperty);


	/** One packet of the traffic: its millisecond within the second, its peer, its type, channel and bytes. */
	struct Arrival
	{
		std::uint32_t AtMs;
		std::uint32_t PeerIndex;
		std::uint8_t Type;
		NetworkChannel Channel;
		std::vector<std::uint8_t> Payload;
	};

	/** A second of the 127 peers' traffic, in arrival order. */
	std::vector<Arrival> trafficSecond()
	{
		std::vector<Arrival> arrivals;
		for (std::uint32_t tick = 0; tick < 1000 / TickMs; tick++) {
			for (std::uint32_t i = 0; i < TrafficPeers; i++) {
				const std::uint32_t at = tick * TickMs + i * TickMs / TrafficPeers;
				const std::uint32_t actorId = 1 + i;
				// Each peer presses a key on its own tick of the five.
				if ((tick + i) % KeyPressEvery == 0) {
					arrivals.push_back(Arrival{at, i, KeyPressType, NetworkChannel::Main, playerKeyPress(actorId, tick)});
				} else {
					arrivals.push_back(Arrival{at, i, UpdateType, NetworkChannel::UnreliableUpdates, playerUpdate(actorId, tick)});
				}
			}
		}
		return arrivals;
	}

	/**
		Plays a second of traffic per iteration into `setup`'s transport: the fake clock moved to each
		packet's millisecond, the frames (`runFrame`) run between the deliveries when their time comes.
		The delivery's time is the iteration's; the frames' is "frames_ms".
	*/
	template<class RunFrame>
	void playTraffic(benchmark::State& state, LevelOnTransport& setup, RunFrame runFrame)
	{
		const std::vector<Arrival> arrivals = trafficSecond();
		std::uint64_t delivered = 0;
		double frames = 0;
		for (auto _ : state) {
			const std::uint64_t secondStart = FakeClock::NowMs();
			double busy = 0;
			std::size_t next = 0;
			for (std::uint32_t frame = 0; frame < FramesPerSecond; frame++) {
				const std::uint32_t frameEnd = (frame + 1) * 1000 / FramesPerSecond;
				const double start = busySeconds();
				while (next < arrivals.size() && arrivals[next].AtMs < frameEnd) {
					const Arrival& arrival = arrivals[next++];
					const std::uint64_t at = secondStart + arrival.AtMs;
					if (FakeClock::NowMs() < at) {
						FakeClock::Advance(at - FakeClock::NowMs());
					}
					setup.Transport.receive(setup.Peers[arrival.PeerIndex], arrival.Type, arrival.Payload, arrival.Channel);
					delivered++;
				}
				const double delivering = busySeconds();
				busy += delivering - start;
				runFrame();
				frames += busySeconds() - delivering;
			}
			FakeClock::Advance(secondStart + 1000 - FakeClock::NowMs());
			state.SetIterationTime(busy);
		}
		state.counters["packets"] = benchmark::Counter(double(delivered), benchmark::Counter::kAvgIterations);
		state.counters["frames_ms"] = benchmark::Counter(frames * 1000.0, benchmark::Counter::kAvgIterations);
	}

	void Traffic_Zelk2(benchmark::State& state)
	{
		LevelForwarder forwarder;
		LevelOnTransport setup(forwarder);
		if (!setup.StartServer(TrafficPeers)) {
			state.SkipWithError("the server could not start");
			return;
		}
		setup.MakeLevel();
		forwarder.Level = setup.Level;
		GameEventHandler& root = *setup.Root;
		playTraffic(state, setup, [&] { root.OnBeginFrame(); });
		forwarder.Level.reset();
	}

	void Traffic_Counting(benchmark::State& state)
	{
		CountingHandler handler;
		LevelOnTransport setup(handler);
		if (!setup.StartServer(TrafficPeers)) {
			state.SkipWithError("the server could not start");
			return;
		}
		playTraffic(state, setup, [] {});
	}

	void trafficPlainly(benchmark::State& state, bool postsActions)
	{
		PlainServerHandler handler;
		handler.PostsActions = postsActions;
		LevelOnTransport setup(handler);
		if (!setup.StartServer(TrafficPeers)) {
			state.SkipWithError("the server could not start");
			return;
		}
		for (const Peer& peer : setup.Peers) {
			handler.Rules.Add(peer);
		}
		playTraffic(state, setup, [&] { handler.RunFrame(); });
	}
}

int main(int argc, char** argv)
{
	// Line by line, each peer right after ours, so that both sides of a ratio run under the same load.
	const auto decoding = [](const char* name, void (*function)(benchmark::State&)) {
		benchmark::RegisterBenchmark(name, function)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
	};
	decoding("PlayerUpdate_Zelk2", [](benchmark::State& state) { decodeThroughLevel(state, true, UpdateType, playerUpdate); });
	decoding("PlayerUpdate_Plain", [](benchmark::State& state) { decodePlainly<PlainUpdate>(state, UpdateType, playerUpdate, readUpdate, PlainWork::Decode); });
	decoding("PlayerUpdate_PlainRules", [](benchmark::State& state) { decodePlainly<PlainUpdate>(state, UpdateType, playerUpdate, readUpdate, PlainWork::Rules); });
	decoding("PlayerUpdate_PlainRulesPosted", [](benchmark::State& state) { decodePlainly<PlainUpdate>(state, UpdateType, playerUpdate, readUpdate, PlainWork::RulesAndPost); });
	decoding("PlayerKeyPress_Zelk2", [](benchmark::State& state) { decodeThroughLevel(state, true, KeyPressType, playerKeyPress); });
	decoding("PlayerKeyPress_Plain", [](benchmark::State& state) { decodePlainly<PlainKeyPress>(state, KeyPressType, playerKeyPress, readKeyPress, PlainWork::Decode); });
	decoding("PlayerKeyPress_PlainRules", [](benchmark::State& state) { decodePlainly<PlainKeyPress>(state, KeyPressType, playerKeyPress, readKeyPress, PlainWork::Rules); });
	decoding("PlayerKeyPress_PlainRulesPosted", [](benchmark::State& state) { decodePlainly<PlainKeyPress>(state, KeyPressType, playerKeyPress, readKeyPress, PlainWork::RulesAndPost); });
	decoding("PlaySfx_Zelk2", [](benchmark::State& state) { decodeThroughLevel(state, false, SfxType, playSfx); });
	decoding("PlaySfx_Plain", [](benchmark::State& state) { decodePlainly<PlainSfx>(state, SfxType, playSfx, [](const Peer&, ArrayView<const std::uint8_t> data) { return readSfx(data); }, PlainWork::Decode); });
	decoding("PlaySfx_PlainPosted", [](benchmark::State& state) { decodePlainly<PlainSfx>(state, SfxType, playSfx, [](const Peer&, ArrayView<const std::uint8_t> data) { return readSfx(data); }, PlainWork::Post); });
	decoding("PlayerSetProperty_Zelk2", [](benchmark::State& state) { decodeThroughLevel(state, false, PropertyType, playerSetProperty); });
	decoding("PlayerSetProperty_Plain", [](benchmark::State& state) { decodePlainly<PlainProperty>(state, PropertyType, playerSetProperty, [](const Peer&, ArrayView<const std::uint8_t> data) { return readProperty(data); }, PlainWork::Decode); });
	const auto traffic = [](const char* name, void (*function)(benchmark::State&)) {
		benchmark::RegisterBenchmark(name, function)->UseManualTime()->Iterations(20)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
	};
	traffic("Traffic_Zelk2", Traffic_Zelk2);
	traffic("Traffic_Counting", Traffic_Counting);
	traffic("Traffic_PlainRules", [](benchmark::State& state) { trafficPlainly(state, false); });
	traffic("Traffic_PlainRulesPosted", [](benchmark::State& state) { trafficPlainly(state, true); });
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2",
		"Zelk2 CPU time / peer's (decoding lines: a frame of 64 packets with its queue run, at most 1.5 against Plain; "
		"Traffic: the delivery of a second of 127 peers' packets, at most 1.2)",
		{"frames_ms"});
}
