#pragma once

// The harness of every actor test: the real level handler run headless (or drawn, with textures,
// inside a window a test opens) as a spy subclass (`SpyLevel`) that writes down what actors ask of
// the level: sounds, common sounds, rumble, level changes, pushes, debris notices, packets, camera
// shakes, sugar rushes, the level texts shown (`shownTexts`), the position tests of one `watched`
// actor (`positionTests`), the actors added (`addedOf<T>` gives those still alive; with `keepAdded`
// they are kept even once removed, in `kept`), game overs, the players' deaths (`playersWait` leaves
// them waiting for Respawn) and warps with their flags. It answers a game mode's refusals as a test
// sets them (`forbiddenEventTypes`, `sugarRushForbidden`); a crowd of players a test fills (`crowd`,
// also in ForEachPlayerInBox), for counts a level cannot hold; as a networked server or client when a
// test sets `networked`; and, when a test sets `soundPlayers`, hands out sounds that keep their state
// (`TestSound`: playing, paused, stopped, gain, looping; kept in `handedSounds`) for the actors that
// hold one.
//
// Around it: content written by the fixture writers (`sheet`, `animation`: sprite sheets with frames,
// loop modes, spots and full or patterned masks, metadata, "Common/Explosions"); levels drawn as rows
// of text with the actor symbols (slopes, a ledge, one-way tiles, hooks, vines, destructible tiles),
// events, water, animated tiles (a destructible one steps through damage stages), the level file's
// flags and texts, either rule set, a difficulty and one to four players (`LevelSpec`); and a run of
// the real level loop (`ActorRun`: `start`, `spawn` or `create`, `step` at a fixed `timeMult` with
// scripted keys, the shared generator reseeded, a `FakeClock`; `writeLevel` for a second level,
// `root` for the level changes asked for and `startFrom` to start the level a change names). A probe
// actor of the base's defaults writes down what happens to it (`ProbeActor`), and bare shots answer
// the shot classes' ids and weapons (Fixtures/TestShots.h). Tests check key frames (where an actor is
// on frame n), never golden traces. Link zlib (the fixture writers pack).

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/TestShots.h"
#include "../Resources/ImageFileTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Vorn/Base/Clock.h>
#include <Vorn/Input/InputEvents.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Explosion.h>
#include <Zelk2/Actors/Weapons/ShotBase.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Resources/Metadata.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ActorTesting
{
	/** The symbols of the actor tests' levels beside the standard ones of the level tests. */
	namespace Symbols
	{
		/** A slope rising to the right ('/') and one rising to the left ('\\'): solid below their diagonal. */
		inline constexpr char SlopeUp = '/';
		inline constexpr char SlopeDown = '\\';
		/** A one-way floor: the lower half tile, passable from below. */
		inline constexpr char OneWay = '=';
		inline constexpr char Hook = 'h';
		inline constexpr char Vine = 'v';
		/** A solid tile that shots destroy, one a stomp destroys, one that speed destroys. */
		inline constexpr char ShotDestructible = 'x';
		inline constexpr char StompDestructible = 'X';
		inline constexpr char SpeedDestructible = 's';
		/** A floor whose right half lies 3 pixels lower than its left half. */
		inline constexpr char Ledge = 'L';
	}

	/** Tile ids of the actor tests' slopes in the fixture tile set. */
	inline constexpr std::uint16_t SlopeUpTile = LevelTesting::Tiles::SlopeUp;
	inline constexpr std::uint16_t SlopeDownTile = LevelTesting::Tiles::SlopeDown;

	/** The symbols every actor test's level knows, beside the standard ones. */
	inline std::map<char, LevelTesting::Symbol> actorSymbols()
	{
		using LevelTesting::event;
		using LevelTesting::tile;
		std::map<char, LevelTesting::Symbol> symbols = {
			{Symbols::SlopeUp, tile(SlopeUpTile)},
			{Symbols::SlopeDown, tile(SlopeDownTile)},
			{Symbols::Ledge, tile(LevelTesting::Tiles::Ledge)},
		};
		auto withEvent = [](std::uint16_t id, Zelk2::EventType type, std::initializer_list<std::uint8_t> params = {}) {
			LevelTesting::Symbol symbol = event(type, params);
			symbol.Tile = id;
			return symbol;
		};
		symbols[Symbols::OneWay] = withEvent(LevelTesting::Tiles::LowerHalf, Zelk2::EventType::OneWay);
		symbols[Symbols::Hook] = withEvent(LevelTesting::Tiles::Empty, Zelk2::EventType::Hook);
		symbols[Symbols::Vine] = withEvent(LevelTesting::Tiles::Empty, Zelk2::EventType::Vine);
		// Every weapon may break it; one hit does.
		symbols[Symbols::ShotDestructible] = withEvent(LevelTesting::Tiles::Solid, Zelk2::EventType::DestructibleByWeapon, {0xFF, 0x03});
		symbols[Symbols::StompDestructible] = withEvent(LevelTesting::Tiles::Solid, Zelk2::EventType::DestructibleByStomp);
		symbols[Symbols::SpeedDestructible] = withEvent(LevelTesting::Tiles::Solid, Zelk2::EventType::DestructibleBySpeed, {4});
		return symbols;
	}

	/** What a level of an actor test is made of. */
	struct LevelSpec
	{
		std::vector<std::string> rows;
		/** Symbols of the test's own, beside the standard and the actor symbols. */
		std::map<char, LevelTesting::Symbol> symbols;
		/** The y of the water surface in pixels; 32767 for none. */
		std::uint16_t waterLevel = 32767;
		bool reforged = true;
		Zelk2::GameDifficulty difficulty = Zelk2::GameDifficulty::Normal;
		/** One player type per player (1 to 4 players); empty for a level without players. */
		std::vector<std::uint8_t> players;
		/** The level's animated tiles, named by the tile ids from 1024 on (a destructible one steps through its frames as it is hit). */
		std::vector<Fixtures::LevelFileAnimatedTile> animatedTiles;
		/** The level file's flags (0x03: falling below the last row kills). */
		std::uint16_t levelFlags = 0;
		/** The level's texts, by text id. */
		std::vector<std::string> texts;
		/** Makes each player instead of the level's own kind when set: a test of a kind of player. */
		std::function<std::shared_ptr<Zelk2::Actors::Player>()> makePlayer;
	};

	/** A sound the level was asked to play. */
	struct SoundCall
	{
		std::string Identifier;
		Vorn::AudioBuffer* Buffer;
		Vorn::Vector3f Position;
		bool SourceRelative;
		std::uint32_t Flags;
		float Gain;
		float Pitch;
	};

	struct DebrisNotice
	{
		const Zelk2::Actors::ActorBase* Actor;
		Zelk2::Actors::ParticleDebrisEffect Effect;
		Vorn::Vector2f Speed;
	};

	struct SpriteDebrisNotice
	{
		const Zelk2::Actors::ActorBase* Actor;
		Zelk2::AnimState State;
		std::int32_t Count;
	};

	/**
		A sound the spy hands out when a test sets `soundPlayers`: it sounds nothing and keeps its state
		(playing, paused, stopped), its gain, looping and position as a device's source would.
	*/
	class TestSound : public Vorn::AudioBufferPlayer
	{
	public:
		TestSound() : AudioBufferPlayer(nullptr) {}
		~TestSound() override
		{
			_state = PlayerState::Stopped;
		}
		void play() override
		{
			_state = PlayerState::Playing;
			plays++;
		}
		void pause() override
		{
			if (_state == PlayerState::Playing) {
				_state = PlayerState::Paused;
			}
		}
		void stop() override
		{
			_state = PlayerState::Stopped;
			stops++;
		}

		std::int32_t plays = 0;
		std::int32_t stops = 0;
	};

	/** The real level handler, writing down what its actors ask of it. */
	class SpyLevel : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_waterLevel;
		/** The actors a level state or a checkpoint state keeps, as the level writes them. */
		using LevelHandler::WriteActorStates;

		std::shared_ptr<Vorn::AudioBufferPlayer> PlaySfx(Zelk2::Actors::ActorBase* self, Haxel::Containers::StringView identifier,
			Vorn::AudioBuffer* buffer, const Vorn::Vector3f& pos, bool sourceRelative, std::uint32_t flags, float gain, float pitch) override
		{
			static_cast<void>(self);
			sounds.push_back({Testing::str(identifier), buffer, pos, sourceRelative, flags, gain, pitch});
			if (!soundPlayers) {
				return {};
			}
			// Started as the level starts a sound it keeps.
			auto sound = std::make_shared<TestSound>();
			sound->setLooping((flags & 0x02) != 0);
			sound->setGain(gain);
			sound->setPitch(pitch);
			sound->setPosition(pos);
			sound->play();
			handedSounds.push_back(sound);
			return sound;
		}
		std::shared_ptr<Vorn::AudioBufferPlayer> PlayCommonSfx(Haxel::Containers::StringView identifier, const Vorn::Vector3f& pos, float gain,
			float pitch) override
		{
			commonSounds.push_back({Testing::str(identifier), nullptr, pos, false, 0, gain, pitch});
			return {};
		}
		void ShowLevelText(Haxel::Containers::StringView text) override
		{
			shownTexts.push_back(Testing::str(text));
			LevelHandler::ShowLevelText(text);
		}
		void PlayerExecuteRumble(Zelk2::Actors::Player* player, Haxel::Containers::StringView effectName) override
		{
			rumbles.push_back({player, Testing::str(effectName)});
		}
		void BeginLevelChange(Zelk2::Actors::ActorBase* initiator, Zelk2::ExitType exitType, Haxel::Containers::StringView nextLevel) override
		{
			levelChanges.push_back({exitType, Testing::str(nextLevel)});
			LevelHandler::BeginLevelChange(initiator, exitType, nextLevel);
		}
		void HandlePlayerPushed(Zelk2::Actors::Player* player) override
		{
			pushes.push_back(player);
		}
		void HandleCreateParticleDebrisOnPerish(const Zelk2::Actors::ActorBase* self, Zelk2::Actors::ParticleDebrisEffect effect,
			const Vorn::Vector2f& speed) override
		{
			debrisNotices.push_back({self, effect, speed});
		}
		void HandleCreateSpriteDebris(const Zelk2::Actors::ActorBase* self, Zelk2::AnimState state, std::int32_t count) override
		{
			spriteDebrisNotices.push_back({self, state, count});
		}
		void SendPacket(const Zelk2::Actors::ActorBase* self, Haxel::Containers::ArrayView<const std::uint8_t> data) override
		{
			packets.push_back({self, std::vector<std::uint8_t>(data.begin(), data.end())});
		}
		bool IsPositionEmpty(Zelk2::Actors::ActorBase* self, const Vorn::AABBf& box, Zelk2::Tiles::TileCollisionParams& params,
			Zelk2::Actors::ActorBase** collider) override
		{
			if (self != nullptr && self == watched) {
				positionTests++;
			}
			return LevelHandler::IsPositionEmpty(self, box, params, collider);
		}
		void ShakeCameraViewNear(const Vorn::Vector2f& pos, float duration) override
		{
			shakes.push_back({pos, duration});
		}
		/** A networked level's answers when a test sets `networked`: no local session, a server or a client. */
		bool IsLocalSession() const override
		{
			return (networked == Network::None ? LevelHandler::IsLocalSession() : false);
		}
		bool IsServer() const override
		{
			return (networked == Network::None ? LevelHandler::IsServer() : networked == Network::Server);
		}
		/** The level's players, or `crowd` when a test fills it (more players than a level can hold). */
		Haxel::Containers::ArrayView<Zelk2::Actors::Player* const> GetPlayers() override
		{
			if (!crowd.empty()) {
				return Haxel::Containers::ArrayView<Zelk2::Actors::Player* const>(crowd.data(), crowd.size());
			}
			return LevelHandler::GetPlayers();
		}
		void AddActor(std::shared_ptr<Zelk2::Actors::ActorBase> actor) override
		{
			added.push_back(actor);
			if (keepAdded) {
				kept.push_back(actor);
			}
			LevelHandler::AddActor(std::move(actor));
		}
		void HandleGameOver(Zelk2::Actors::Player* player) override
		{
			gameOvers.push_back(player);
			LevelHandler::HandleGameOver(player);
		}
		bool HandlePlayerDied(Zelk2::Actors::Player* player, Zelk2::Actors::ActorBase* collider) override
		{
			deaths.push_back(player);
			return (playersWait ? false : LevelHandler::HandlePlayerDied(player, collider));
		}
		void HandlePlayerWarped(Zelk2::Actors::Player* player, const Vorn::Vector2f& prevPos, Zelk2::WarpFlags flags) override
		{
			warps.push_back({player, flags});
			LevelHandler::HandlePlayerWarped(player, prevPos, flags);
		}
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t playerIndex) override
		{
			return (makePlayer ? makePlayer() : LevelHandler::CreatePlayer(playerIndex));
		}

		/** The actors of class `T` added to the level since the start that still live (all of them with `keepAdded`), in order. */
		template<class T>
		std::vector<T*> addedOf()
		{
			std::vector<T*> found;
			for (const std::weak_ptr<Zelk2::Actors::ActorBase>& entry : added) {
				// A removed actor lives on only when the test keeps it: otherwise its destructor runs as in a level.
				if (const std::shared_ptr<Zelk2::Actors::ActorBase> actor = entry.lock()) {
					if (T* cast = actor->As<T>()) {
						found.push_back(cast);
					}
				}
			}
			return found;
		}
		/** A game mode's refusals, as a test sets them: event types that may not time out, the sugar rush. */
		bool IsEventTypeAllowed(Zelk2::EventType eventType) const override
		{
			return forbiddenEventTypes.count(eventType) == 0 && LevelHandler::IsEventTypeAllowed(eventType);
		}
		bool IsSugarRushAllowed() const override
		{
			return !sugarRushForbidden && LevelHandler::IsSugarRushAllowed();
		}
		void ActivateSugarRush(Zelk2::Actors::Player* player) override
		{
			sugarRushes.push_back(player);
			LevelHandler::ActivateSugarRush(player);
		}
		/** The level's players in `box`, or those of `crowd` when a test fills it, found by their frame bounds as the level finds them. */
		void ForEachPlayerInBox(const Vorn::AABBf& box, ActorCallback&& callback) override
		{
			if (crowd.empty()) {
				LevelHandler::ForEachPlayerInBox(box, std::move(callback));
				return;
			}
			for (Zelk2::Actors::Player* player : crowd) {
				if (player->_frameBounds.Overlaps(box) && !callback(player)) {
					return;
				}
			}
		}

		/** The sounds played with `identifier`. */
		std::size_t countSounds(const std::string& identifier) const
		{
			std::size_t count = 0;
			for (const SoundCall& call : sounds) {
				count += (call.Identifier == identifier ? 1 : 0);
			}
			return count;
		}
		std::size_t countCommonSounds(const std::string& identifier) const
		{
			std::size_t count = 0;
			for (const SoundCall& call : commonSounds) {
				count += (call.Identifier == identifier ? 1 : 0);
			}
			return count;
		}

		/** Set: every actor's sound is a TestSound, kept in `handedSounds` in order; unset, nothing plays. */
		bool soundPlayers = false;
		std::vector<std::shared_ptr<TestSound>> handedSounds;
		/** The actor whose position tests are counted in `positionTests`. */
		const Zelk2::Actors::ActorBase* watched = nullptr;
		std::int32_t positionTests = 0;
		std::vector<SoundCall> sounds;
		std::vector<SoundCall> commonSounds;
		/** The level texts shown, in order. */
		std::vector<std::string> shownTexts;
		std::vector<std::pair<Zelk2::Actors::Player*, std::string>> rumbles;
		std::vector<std::pair<Zelk2::ExitType, std::string>> levelChanges;
		std::vector<Zelk2::Actors::Player*> pushes;
		std::vector<DebrisNotice> debrisNotices;
		std::vector<SpriteDebrisNotice> spriteDebrisNotices;
		std::vector<std::pair<const Zelk2::Actors::ActorBase*, std::vector<std::uint8_t>>> packets;
		std::vector<std::pair<Vorn::Vector2f, float>> shakes;
		std::vector<Zelk2::Actors::Player*> crowd;
		/** Every actor added, in order; with `keepAdded` (set before they are added) kept alive even once removed. */
		std::vector<std::weak_ptr<Zelk2::Actors::ActorBase>> added;
		bool keepAdded = false;
		std::vector<std::shared_ptr<Zelk2::Actors::ActorBase>> kept;
		std::vector<Zelk2::Actors::Player*> gameOvers;
		/** The players whose dying ended; with `playersWait` the level leaves them waiting for Respawn(). */
		std::vector<Zelk2::Actors::Player*> deaths;
		bool playersWait = false;
		std::vector<std::pair<Zelk2::Actors::Player*, Zelk2::WarpFlags>> warps;
		/** See LevelSpec::makePlayer. */
		std::function<std::shared_ptr<Zelk2::Actors::Player>()> makePlayer;
		std::set<Zelk2::EventType> forbiddenEventTypes;
		bool sugarRushForbidden = false;
		std::vector<Zelk2::Actors::Player*> sugarRushes;
		/** How the level answers IsLocalSession() and IsServer(): as itself, or as a networked server or client. */
		enum class Network
		{
			None,
			Server,
			Client,
		};
		Network networked = Network::None;
	};

	/** Which pixels of a frame are solid: (frame, x, y) -> palette index, 0 for a transparent pixel. */
	using FramePainter = std::function<std::uint8_t(int frame, int x, int y)>;

	/** Every pixel of every frame solid, painted with index 5. */
	inline FramePainter fullFrames()
	{
		return [](int, int, int) { return std::uint8_t(5); };
	}

	/** A sprite sheet of `frames` frames of `width` × `height` in one row, one channel (palette-indexed), hotspot as given. */
	inline ImageFileTesting::Aura sheet(std::uint32_t width, std::uint32_t height, std::uint8_t frames, std::uint16_t hotspotX, std::uint16_t hotspotY,
		const FramePainter& paint = fullFrames())
	{
		ImageFileTesting::Aura aura;
		aura.frameWidth = width;
		aura.frameHeight = height;
		aura.columns = frames;
		aura.rows = 1;
		aura.frameCount = frames;
		aura.hotspot[0] = hotspotX;
		aura.hotspot[1] = hotspotY;
		aura.pixels.assign(std::size_t(width) * frames * height, 0);
		for (std::uint32_t y = 0; y < height; y++) {
			for (std::uint32_t f = 0; f < frames; f++) {
				for (std::uint32_t x = 0; x < width; x++) {
					aura.pixels[std::size_t(y) * width * frames + f * width + x] = paint(int(f), int(x), int(y));
				}
			}
		}
		return aura;
	}

	/**
		An animation of a metadata file: `path` of the sheet under "Animations", the states it serves,
		its frames (offset and count; a negative count leaves the sheet's), `seconds` for the whole
		animation (negative: no frame rate, one random frame held) and whether it plays once.
	*/
	inline Fixtures::MetadataAnimation animation(const std::string& name, const std::string& path, std::vector<std::int32_t> states,
		float seconds = 1.0f, bool once = false, std::int32_t frameOffset = 0, std::int32_t frameCount = -1)
	{
		Fixtures::MetadataAnimation a;
		a.name = name;
		a.path = Fixtures::MetadataWriter::Quote(path);
		std::string list = "[";
		for (std::size_t i = 0; i < states.size(); i++) {
			list += (i > 0 ? ", " : "") + std::to_string(states[i]);
		}
		a.states = list + "]";
		// The duration of a whole animation is 5 / rate seconds; a rate of 0 gives none.
		a.frameRate = (seconds > 0.0f ? std::to_string(5.0 / double(seconds)) : std::string("0"));
		a.flags = (once ? "1" : "0");
		if (frameOffset != 0) {
			a.frameOffset = std::to_string(frameOffset);
		}
		if (frameCount >= 0) {
			a.frameCount = std::to_string(frameCount);
		}
		return a;
	}

	/** The explosion kinds 1 to 18 of "Common/Explosions", each a play-once animation of `frames` 4 × 4 frames lasting `seconds`. */
	inline Fixtures::MetadataFile explosionsMetadata(float seconds = 0.25f)
	{
		Fixtures::MetadataFile file;
		for (std::int32_t kind = 1; kind <= 18; kind++) {
			file.animations.push_back(animation("Kind" + std::to_string(kind), "Common/Explosion.aura", {kind}, seconds, true));
		}
		return file;
	}

	/** Drives every clock read from a counter the test moves, while it lives. */
	class FakeClock
	{
	public:
		explicit FakeClock(std::uint64_t nanoseconds = 1000000000ull)
		{
			counter() = nanoseconds;
			Vorn::Clock::SetCounterSource(&read);
		}
		~FakeClock()
		{
			Vorn::Clock::SetCounterSource(nullptr);
		}
		FakeClock(const FakeClock&) = delete;
		FakeClock& operator=(const FakeClock&) = delete;

		void advanceSeconds(double seconds)
		{
			counter() += std::uint64_t(seconds * 1.0e9);
		}

	private:
		static std::uint64_t& counter()
		{
			static std::uint64_t value = 0;
			return value;
		}
		static std::uint64_t read()
		{
			return counter();
		}
	};

	/** A key pressed or released at the start of frame `frame` (counted from 0 after the start). */
	struct ScriptedKey
	{
		std::int32_t frame;
		Vorn::KeySym key;
		bool pressed;
	};

	/**
		The real level loop with its content, headless unless `drawn` (then the resolver makes textures:
		the test opens a window first). Content is written before start(); the actors' metadata is
		requested after it, so that the level's own loading scope keeps it.
	*/
	class ActorRun
	{
	public:
		/** The frame step of every run: 1/60 s unless a test sets another. */
		float timeMult = 1.0f;

		explicit ActorRun(bool drawn = false) : _content(!drawn), _quality(Zelk2::PreferencesCache::ParticleQuality)
		{
			Zelk2::PreferencesCache::ParticleQuality = 2;
			writeMetadata("Common/Explosions", explosionsMetadata());
			writeSheet("Common/Explosion.aura", sheet(4, 4, 2, 2, 2));
		}

		~ActorRun()
		{
			_run.reset();
			Zelk2::PreferencesCache::ParticleQuality = _quality;
			Zelk2::ContentResolver::Get().MarkCachedContentUnreferenced();
			Zelk2::ContentResolver::Get().ReleaseUnreferencedContent();
		}

		ActorRun(const ActorRun&) = delete;
		ActorRun& operator=(const ActorRun&) = delete;

		/** Writes metadata `path` ("Metadata/<path>.res"). */
		void writeMetadata(const std::string& path, const Fixtures::MetadataFile& file) const
		{
			_content.folder().Write("Metadata/" + path + ".res", Fixtures::MetadataWriter::Write(file));
		}
		/** Writes the sheet `path` under "Animations". */
		void writeSheet(const std::string& path, const ImageFileTesting::Aura& aura) const
		{
			_content.folder().Write("Animations/" + path, aura.bytes());
		}

		/** Writes `spec`'s level as the level `name` ("episode/level"), with the actor symbols beside its own. */
		void writeLevel(const std::string& name, const LevelSpec& spec) const
		{
			std::map<char, LevelTesting::Symbol> symbols = actorSymbols();
			for (const auto& [character, symbol] : spec.symbols) {
				symbols[character] = symbol;
			}
			Fixtures::LevelFile level = LevelTesting::textLevel(spec.rows, symbols);
			level.waterLevel = spec.waterLevel;
			level.animatedTiles = spec.animatedTiles;
			level.levelFlags = spec.levelFlags;
			level.texts = spec.texts;
			_content.writeLevel(name, level);
		}

		/** Starts the level that `levelInit` names, as the root controller starts the one a level change asks for. */
		bool startFrom(Zelk2::LevelInitialization&& levelInit)
		{
			_run = std::make_unique<LevelTesting::HeadlessLevel<SpyLevel>>();
			_frame = 0;
			return _run->start(levelInit);
		}

		/** The root controller of the running level: the level changes it was asked for. */
		LevelTesting::RecordingRoot& root() const
		{
			return _run->root;
		}

		/** Starts `spec` as the level "actors/level"; false when the level did not start. */
		bool start(const LevelSpec& spec)
		{
			writeLevel("actors/level", spec);
			_run = std::make_unique<LevelTesting::HeadlessLevel<SpyLevel>>();
			_run->level->makePlayer = spec.makePlayer;
			_run->level->makePlayer = spec.makePlayer;
			Zelk2::LevelInitialization levelInit = LevelTesting::levelRecord("actors/level", {});
			for (std::size_t i = 0; i < spec.players.size() && i < Zelk2::LevelInitialization::MaxPlayerCount; i++) {
				levelInit.PlayerCarryOvers[i].Type = spec.players[i];
			}
			levelInit.IsReforged = spec.reforged;
			levelInit.Difficulty = spec.difficulty;
			_frame = 0;
			return _run->start(levelInit);
		}

		SpyLevel& level() const
		{
			return *_run->level;
		}

		/** Reseeds the shared generator, as every run's start does. */
		static void reseed()
		{
			Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
		}

		/**
			An actor of class `T` activated at `position` (render layer `layer`) with `extraState`, made for
			`eventType` with `params`, and added to the level.
		*/
		template<class T>
		std::shared_ptr<T> spawn(Vorn::Vector2f position, Zelk2::Actors::ActorState extraState = {}, Zelk2::EventType eventType = Zelk2::EventType::Empty,
			std::vector<std::uint8_t> params = {}, std::int32_t layer = 500)
		{
			std::shared_ptr<T> actor = create<T>(position, extraState, eventType, std::move(params), layer);
			level().AddActor(actor);
			return actor;
		}

		/** The same, activated but not yet added to the level. */
		template<class T>
		std::shared_ptr<T> create(Vorn::Vector2f position, Zelk2::Actors::ActorState extraState = {}, Zelk2::EventType eventType = Zelk2::EventType::Empty,
			std::vector<std::uint8_t> params = {}, std::int32_t layer = 500)
		{
			std::shared_ptr<T> actor = std::make_shared<T>();
			params.resize(Zelk2::EventParameterSize, 0);
			Zelk2::Actors::ActorActivationDetails details;
			details.Level = &level();
			details.Position = Vorn::Vector3i(std::int32_t(position.X), std::int32_t(position.Y), layer);
			details.ExtraState = extraState;
			details.EventType = eventType;
			details.EventParams = params.data();
			actor->Initialize(details);
			return actor;
		}

		/** Keys pressed and released at the frames a test scripts. */
		void script(std::vector<ScriptedKey> keys)
		{
			_keys = std::move(keys);
		}

		/** Runs `count` frames of the real level loop at `timeMult`, applying the scripted keys. */
		void step(std::int32_t count = 1)
		{
			for (std::int32_t i = 0; i < count; i++) {
				for (const ScriptedKey& key : _keys) {
					if (key.frame == _frame) {
						Vorn::KeyboardEvent event;
						event.sym = key.key;
						if (key.pressed) {
							level().OnKeyPressed(event);
						} else {
							level().OnKeyReleased(event);
						}
					}
				}
				_run->root.runCallbacks();
				level().OnBeginFrame();
				if (Vorn::SceneNode* node = level().GetRootNode()) {
					node->OnUpdate(timeMult);
				}
				level().OnEndFrame();
				_frame++;
			}
		}

		/** Frames run since the start. */
		std::int32_t frame() const
		{
			return _frame;
		}

		/** The digest of the level's state (actors, events, tiles, debris, the generator's next value). */
		std::uint64_t digest() const
		{
			return _run->digest();
		}

		/** The live actors of class `T`. */
		template<class T>
		std::vector<T*> actorsOf()
		{
			std::vector<T*> found;
			for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : level().GetActors()) {
				if (T* cast = actor->As<T>()) {
					found.push_back(cast);
				}
			}
			return found;
		}

		const LevelTesting::LevelContent& content() const
		{
			return _content;
		}

	private:
		LevelTesting::LevelContent _content;
		std::uint8_t _quality;
		std::unique_ptr<LevelTesting::HeadlessLevel<SpyLevel>> _run;
		std::vector<ScriptedKey> _keys;
		std::int32_t _frame = 0;
	};

	/** The metadata of the probe actor: its animation states and its sound. */
	namespace Probe
	{
		inline constexpr const char* Path = "Test/Probe";
		/** 4 frames of 32 × 32 looping in 1 s. */
		inline constexpr std::int32_t Loop = 1;
		/** The same frames played once in 1 s. */
		inline constexpr std::int32_t Once = 2;
		/** No frame rate: one random frame held. */
		inline constexpr std::int32_t Held = 3;
		/** 2 frames played once in 0.1 s, for transitions. */
		inline constexpr std::int32_t Flash = 4;
		/** A record whose first frame lies past the sheet: it has no frames. */
		inline constexpr std::int32_t NoFrames = 5;
		/** A second looping animation. */
		inline constexpr std::int32_t Other = 6;
		/** The sound with three variants. */
		inline constexpr const char* Sound = "Hit";
	}

	/**
		Writes the probe's metadata and sheets (and three sound files, which play only where the resolver
		loads sounds): a hitbox of 16 × 16 whose bottom lies 14 pixels below the hotspot.
	*/
	inline void writeProbeContent(const ActorRun& run)
	{
		run.writeSheet("Test/Probe.aura", sheet(32, 32, 4, 16, 16));
		Fixtures::MetadataFile file;
		file.boundingBox = "[16, 16]";
		file.animations = {animation("Loop", "Test/Probe.aura", {Probe::Loop}, 1.0f), animation("Once", "Test/Probe.aura", {Probe::Once}, 1.0f, true),
			animation("Held", "Test/Probe.aura", {Probe::Held}, -1.0f), animation("Flash", "Test/Probe.aura", {Probe::Flash}, 0.1f, true, 0, 2),
			animation("NoFrames", "Test/Probe.aura", {Probe::NoFrames}, 1.0f, false, 4), animation("Other", "Test/Probe.aura", {Probe::Other}, 0.5f)};
		file.sounds = {{Probe::Sound, "[\"Test/Hit1.wav\", \"Test/Hit2.wav\", \"Test/Hit3.wav\"]"}};
		run.writeMetadata(Probe::Path, file);
	}

	/**
		An actor of the actor core's defaults that writes down what happens to it. With parameter byte 0
		set it shows the probe's animation of parameter byte 1 (Probe::Loop when 0).
	*/
	class ProbeActor : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			activations++;
			if (details.EventParams != nullptr && details.EventParams[0] != 0) {
				RequestMetadata(Probe::Path);
				SetAnimation(Zelk2::AnimState(details.EventParams[1] != 0 ? details.EventParams[1] : Probe::Loop));
			}
			return activationResult;
		}
		void OnHitFloor(float) override
		{
			floorHits++;
		}
		void OnHitCeiling(float) override
		{
			ceilingHits++;
		}
		void OnHitWall(float) override
		{
			wallHits++;
		}
		void OnHealthChanged(ActorBase* collider) override
		{
			healthChanges.push_back(collider);
		}
		bool OnPerish(ActorBase* collider) override
		{
			perishes.push_back(collider);
			return ActorBase::OnPerish(collider);
		}
		void OnAnimationFinished() override
		{
			animationEnds++;
			ActorBase::OnAnimationFinished();
		}
		float GetIceShrapnelScale() override
		{
			return shrapnelScale;
		}

		bool activationResult = true;
		std::int32_t activations = 0;
		std::int32_t floorHits = 0;
		std::int32_t ceilingHits = 0;
		std::int32_t wallHits = 0;
		std::int32_t animationEnds = 0;
		float shrapnelScale = 1.0f;
		std::vector<ActorBase*> healthChanges;
		std::vector<ActorBase*> perishes;
	};

	/** Parameters that make a probe show `state`. */
	inline std::vector<std::uint8_t> showing(std::int32_t state = Probe::Loop)
	{
		return {1, std::uint8_t(state)};
	}

	using Fixtures::FireShieldShot;
	using Fixtures::FreezerShot;
	using Fixtures::ThunderboltShot;
	using Fixtures::ToasterShot;

	/** A test whose level (an empty room on a floor) is started with the probe's content written. */
	class ProbeLevelTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			writeProbeContent(run);
			LevelSpec spec;
			spec.rows = {"........", "........", "........", "########"};
			ASSERT_TRUE(run.start(spec));
		}

		ActorRun run;
	};
}
