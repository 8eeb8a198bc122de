#pragma once

// The bosses' fights through the real level loop: an arena drawn as rows of text with the boss's
// event ('B', with the parameters a test gives), the boss-area tile ('A') and the players' start,
// either rule set, a difficulty and the level's texts; the characters' content, the springs' and the
// boss's own (a content writer of Fixtures/ per boss); the players' preferences pinned. The player's
// handling of the boss-area tile is the player's own work: the arena sends the broadcast a player
// standing on the tile sends (`standOnBossArea`, every frame of `step`), or a test sends it once
// (`enterBossArea`); `walkToBossArea` walks the first player onto that tile. Shots are placed at a
// boss with an owner, so that its score reaches the player (`shootAt`). Beside them: the level
// changes a boss's end began, players outside the level for the spy's crowd (`bystander`), the
// shared generator seeded for a chosen next draw (`seedNextFloat`), and a state record read back into
// the fuzz target's class and kept as its seed (`expectRecordReadBack`). Each boss's content writer in
// Fixtures/ (TharnContent.h, OmboContent.h, VeskContent.h, QueenContent.h) writes every state and
// sound of the class's Content table, transitions of a length a test may choose and a palette index
// per sheet, over Fixtures/BossSheet.h; the program test OmboFadingProgramTest draws Ombo's fading
// with its writer. Link zlib (the fixture writers pack).

#include "../Fixtures/RecordingPlayer.h"
#include "../ObjectTestSupport.h"
#include "../Player/PlayerTestSupport.h"
#include "Fixtures/BossSheet.h"

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>
#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Events/EventMap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BossTesting
{
	inline constexpr char BossArea = 'A';
	inline constexpr char Boss = 'B';

	/** What an arena is made of. */
	struct ArenaSpec
	{
		std::vector<std::string> rows;
		Zelk2::EventType bossEvent = Zelk2::EventType::Empty;
		std::vector<std::uint8_t> bossParams;
		bool reforged = true;
		Zelk2::GameDifficulty difficulty = Zelk2::GameDifficulty::Normal;
		std::vector<std::uint8_t> players = {1};
		std::vector<std::string> texts = {"", "The end of the fight"};
		/** Symbols of the test's own. */
		std::map<char, LevelTesting::Symbol> symbols;
	};

	/** The end text every arena's boss shows: text 1. */
	inline constexpr std::uint8_t EndText = 1;

	class Arena
	{
	public:
		/** `writeBoss` writes the boss's own content. */
		explicit Arena(const std::function<void(const BossSheet::Writer&)>& writeBoss)
		{
			const BossSheet::Writer write = [this](const std::string& path, const std::string& bytes) { run().content().folder().Write(path, bytes); };
			ObjectTesting::writeObjectContent(run());
			writeBoss(write);
		}

		/** Starts `spec` with the shared generator seeded as every run's start seeds it. */
		bool start(const ArenaSpec& spec)
		{
			ActorTesting::LevelSpec layout;
			layout.rows = spec.rows;
			layout.symbols = spec.symbols;
			layout.symbols[BossArea] = LevelTesting::event(Zelk2::EventType::ActivateBoss);
			std::vector<std::uint8_t> params = spec.bossParams;
			params.resize(Zelk2::EventParameterSize, 0);
			layout.symbols[Boss] = LevelTesting::event(spec.bossEvent);
			std::copy(params.begin(), params.end(), layout.symbols[Boss].Params.begin());
			layout.reforged = spec.reforged;
			layout.difficulty = spec.difficulty;
			layout.players = spec.players;
			layout.texts = spec.texts;
			ActorTesting::ActorRun::reseed();
			const bool started = run().start(layout);
			// Projectiles are counted once gone too.
			run().level().keepAdded = true;
			ActorTesting::ActorRun::reseed();
			for (std::size_t y = 0; y < spec.rows.size(); y++) {
				const std::size_t x = spec.rows[y].find(BossArea);
				if (x != std::string::npos) {
					_bossArea = Vorn::Vector2f(float(x) * 32.0f + 16.0f, float(y) * 32.0f + 16.0f);
				}
			}
			return started;
		}

		ActorTesting::ActorRun& run()
		{
			return _players.run;
		}
		Zelk2::Actors::Player& player(std::size_t index = 0)
		{
			return _players.player(index);
		}

		/** The first live actor of class `T`; null for none. */
		template<class T>
		T* first()
		{
			for (T* actor : run().actorsOf<T>()) {
				if (!actor->GetState(Zelk2::Actors::ActorState::Destroyed)) {
					return actor;
				}
			}
			return nullptr;
		}

		/** What a player standing on the boss-area tile sends, from `initiator` (a player, or none). */
		void enterBossArea(Zelk2::Actors::ActorBase* initiator = nullptr)
		{
			Zelk2::Events::EventMap* events = run().level().GetEventMap();
			std::uint8_t* params = nullptr;
			const Zelk2::EventType type = events->GetEventByPosition(_bossArea.X, _bossArea.Y, &params);
			ASSERT_EQ(type, Zelk2::EventType::ActivateBoss);
			run().level().BroadcastTriggeredEvent(initiator, type, params);
		}

		/** Every player standing on a boss-area tile sends its broadcast. */
		void standOnBossArea()
		{
			Zelk2::Events::EventMap* events = run().level().GetEventMap();
			for (Zelk2::Actors::Player* player : run().level().GetPlayers()) {
				std::uint8_t* params = nullptr;
				if (events->GetEventByPosition(player->_position.X, player->_position.Y, &params) == Zelk2::EventType::ActivateBoss) {
					run().level().BroadcastTriggeredEvent(player, Zelk2::EventType::ActivateBoss, params);
				}
			}
		}

		/** Runs `count` frames, the players on the boss-area tile sending their broadcast before each. */
		void step(std::int32_t count = 1)
		{
			for (std::int32_t i = 0; i < count; i++) {
				standOnBossArea();
				run().step();
			}
		}

		/** Presses or releases a key of the first player's, as the keyboard does between frames. */
		void key(Vorn::KeySym sym, bool pressed)
		{
			Vorn::KeyboardEvent event;
			event.sym = sym;
			if (pressed) {
				run().level().OnKeyPressed(event);
			} else {
				run().level().OnKeyReleased(event);
			}
		}

		/**
			Walks the first player right onto the boss-area tile: the right key held until it stands within 8
			pixels of the tile's centre, then let go. False when it did not get there in `limit` frames.
		*/
		bool walkToBossArea(std::int32_t limit = 300)
		{
			key(PlayerTesting::Keys::Right, true);
			for (std::int32_t i = 0; i < limit; i++) {
				if (player()._position.X >= _bossArea.X - 8.0f) {
					key(PlayerTesting::Keys::Right, false);
					return true;
				}
				step();
			}
			key(PlayerTesting::Keys::Right, false);
			return false;
		}

		/** A shot of `strength` at `target`'s position, standing still for a frame, fired by the first player. */
		std::shared_ptr<Fixtures::WeaponShot> shootAt(const Zelk2::Actors::ActorBase& target, std::int32_t strength, float timeLeft = 2.0f)
		{
			auto shot = ObjectTesting::shoot(run(), target._position.X, target._position.Y, 0.0f, strength, timeLeft);
			if (!run().level().GetPlayers().empty()) {
				shot->_owner = player().shared_from_this();
			}
			return shot;
		}

		/** The level changes to the next level a boss's end began. */
		std::size_t bossLevelChanges()
		{
			std::size_t count = 0;
			for (const auto& change : run().level().levelChanges) {
				count += (change.first == Zelk2::ExitType::Boss ? 1 : 0);
			}
			return count;
		}

		/** Whether the level runs a fight now: the boss bar's answer, or a boss whose bar is not shown. */
		bool bossHealth(std::int32_t& health, std::int32_t& maxHealth)
		{
			return run().level().GetBossHealth(health, maxHealth);
		}

		/** The centre of the boss-area tile. */
		Vorn::Vector2f bossArea() const
		{
			return _bossArea;
		}

	private:
		PlayerTesting::PinnedPreferences _preferences;
		PlayerTesting::PlayerRun _players;
		Vorn::Vector2f _bossArea;
	};

	/** The shown animation's state, or 0xFFFFFFFF for none. */
	inline std::uint32_t shown(const Zelk2::Actors::ActorBase& actor)
	{
		return (actor._animation != nullptr ? actor._animation->State : 0xFFFFFFFFu);
	}
	/** The running transition's state, or 0xFFFFFFFF for none. */
	inline std::uint32_t transition(const Zelk2::Actors::ActorBase& actor)
	{
		return (actor._transition != nullptr ? actor._transition->State : 0xFFFFFFFFu);
	}

	/** The actors added to `run`'s level since its start that are shown with `state` of the metadata `path`, alive or not (with keepAdded). */
	inline std::vector<Zelk2::Actors::ActorBase*> addedShowing(ActorTesting::ActorRun& run, Zelk2::AnimState state)
	{
		std::vector<Zelk2::Actors::ActorBase*> found;
		for (Zelk2::Actors::ActorBase* actor : run.level().addedOf<Zelk2::Actors::ActorBase>()) {
			if (shown(*actor) == std::uint32_t(state)) {
				found.push_back(actor);
			}
		}
		return found;
	}

	/** A player made outside the level, with `health`, standing at `position`, for the spy's crowd. */
	inline std::shared_ptr<Fixtures::RecordingPlayer> bystander(ActorTesting::ActorRun& run, Vorn::Vector2f position, std::int32_t health)
	{
		auto player = run.create<Fixtures::RecordingPlayer>(position, {}, Zelk2::EventType::Empty, {1, 0});
		player->_hitPoints = health;
		player->UpdateCollisionAABB();
		return player;
	}

	/** The bytes of `actor`'s state record. */
	inline std::string record(Zelk2::Actors::ActorBase& actor)
	{
		Haxel::IO::MemoryStream out(128);
		actor.OnSerialize(out);
		return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
	}

	/**
		The state record of `actor`, read into a fresh actor of class `index` of the state record's fuzz
		target, is written again as it was; it is kept as that target's seed.
	*/
	inline void expectRecordReadBack(Zelk2::Actors::ActorBase& actor, std::size_t index)
	{
		static const Fixtures::ActorClasses classes;
		ASSERT_NE(index, 0u);
		ASSERT_LT(index, 256u) << "the fuzz target picks a class by one byte";
		const std::string bytes = record(actor);
		const std::shared_ptr<Zelk2::Actors::ActorBase> restored = classes.make(index);
		ASSERT_NE(restored, nullptr);
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		restored->OnDeserialize(in);
		EXPECT_EQ(record(*restored), bytes);
		EXPECT_EQ(restored->CastTo(Zelk2::Actors::TypeIds::EnemyBase) != nullptr, actor.CastTo(Zelk2::Actors::TypeIds::EnemyBase) != nullptr);
		Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(index)) + bytes);
	}

	/** The index in the state record's fuzz target of class `T`, which no event makes. */
	template<class T>
	std::size_t madeIndex()
	{
		static const Fixtures::ActorClasses classes;
		return classes.indexOfMade<T>();
	}

	/** A seed of the shared generator whose next NextFloat() lies in [low, high); it is installed. */
	inline bool seedNextFloat(float low, float high)
	{
		for (std::uint64_t seed = 1; seed < 100000; seed++) {
			Vorn::RandomGenerator probe;
			probe.Initialize(seed, Vorn::RandomGenerator::DefaultInitSequence);
			const float next = probe.NextFloat();
			if (next >= low && next < high) {
				Vorn::Random().Initialize(seed, Vorn::RandomGenerator::DefaultInitSequence);
				return true;
			}
		}
		return false;
	}
}
