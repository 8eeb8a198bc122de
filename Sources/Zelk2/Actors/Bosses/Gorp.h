#pragma once

// A flying machine that drifts through walls towards the nearest player, with a solid head piece
// and a long swaying chain hanging below it. Now and then it stops, charges and fires five rockets
// that speed up along their launch direction. The last joint of the chain can be shot off, and
// takes the two links above it along.

#include "Zelk2/Actors/Bosses/BossBase.h"

#include <memory>

namespace Zelk2::Actors::Bosses
{
	/** Made by its event tile; it makes its head and chain when it is made and places them every frame. Main thread. */
	class Gorp : public BossBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Gorp, BossBase)

		/** What Gorp, its pieces and its rockets show and play, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Boss/Gorp"};
			static constexpr AnimState Idle = AnimState(0);
			/** The pieces show the animation of their kind. */
			static constexpr AnimState Head = AnimState(1);
			/** The kind no fight makes; a piece placed with it still shows its look. */
			static constexpr AnimState Plate = AnimState(2);
			static constexpr AnimState Joint = AnimState(3);
			static constexpr AnimState Link = AnimState(4);
			static constexpr AnimState Rocket = AnimState(5);
			static constexpr const char* NoiseSound = "Noise";
			static constexpr const char* PreAttackSound = "PreAttack";
			static constexpr const char* AttackSound = "Attack";
			static constexpr const char* PostAttackSound = "PostAttack";
			static constexpr ContentState States[] = {
				{"Idle", Idle}, {"Head", Head}, {"Plate", Plate}, {"Joint", Joint}, {"Link", Link}, {"Rocket", Rocket}};
			static constexpr Haxel::Containers::StringView Sounds[] = {NoiseSound, PreAttackSound, AttackSound, PostAttackSound};
			static constexpr ContentTable Table{.Owner = "Gorp", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};

		/** The fight's states. */
		enum FightState : std::int32_t
		{
			BeforeFight = 0,
			Drifting = 1,
			DriftingOn = 2,
			Charging = 3,
			Volley = 4,
		};

		/** The longest chain (on Hard). */
		static constexpr std::int32_t MaxChainLength = 18;
		static constexpr std::int32_t ChainLength = 15;
		/** The first piece hangs this far below Gorp. */
		static constexpr float ChainTop = 30.0f;
		static constexpr std::int32_t RocketsPerVolley = 5;

		/** A piece of Gorp: the head, a joint or a link of the chain, by parameter byte 0 (its animation too). */
		class Part : public Enemies::EnemyBase
		{
		public:
			enum Kind : std::uint8_t
			{
				HeadKind = 1,
				/** Not used by Gorp. */
				PlateKind = 2,
				JointKind = 3,
				LinkKind = 4,
			};

			Part();

			bool OnActivated(const ActorActivationDetails& details) override;
			/** Gorp places it. */
			void OnUpdate(float timeMult) override;
			bool OnPerish(ActorBase* collider) override;

			/** The length of chain that follows this piece. */
			float _spacing;
		};

		/** A rocket: it starts at rest, speeds up along its launch direction and bursts on a tile, a player or after 300 frames. */
		class Rocket : public Enemies::EnemyBase
		{
		public:
			static constexpr float Acceleration = 0.14f;
			static constexpr float LifeFrames = 300.0f;

			Rocket();

			bool OnActivated(const ActorActivationDetails& details) override;
			/** Speeds up along the renderer's rotation. */
			void OnUpdate(float timeMult) override;
			/** 20 × 20. */
			void OnUpdateHitbox() override;
			void OnHitFloor(float timeMult) override;
			void OnHitCeiling(float timeMult) override;
			void OnHitWall(float timeMult) override;
			/** A player makes it burst; the player's own rule hurts the player. */
			bool OnHandleCollision(ActorBase* other) override;
			bool OnPerish(ActorBase* collider) override;
			void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

			/** Frames until it bursts by itself. */
			float _timeLeft;

		private:
			/** A tile ends it, once. */
			void Burst();
		};

		Gorp();
		/** The head and the chain go with it. */
		~Gorp() override;

		/** Makes the head and the chain (18 pieces on Hard, 15 otherwise); parameter byte 1 is the end text. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** Back where it was made, full health, drifting at the nearest player. */
		bool OnActivatedBoss() override;
		/** No gravity, no tiles, no freezing: drift, the state machine, the head, the chain and its losses. */
		void OnUpdate(float timeMult) override;
		bool OnPerish(ActorBase* collider) override;

		/** Drifts at a point near the nearest living player for `time` frames; nothing without one. */
		void TargetNearestPlayer(float time);
		/** One step of the volley. */
		void FireRocket();

		std::int32_t _fightState;
		float _stateTime;
		std::uint8_t _endTextId;
		std::shared_ptr<Part> _head;
		/** From the top down; slots beyond the chain and slots of lost pieces are null. */
		std::shared_ptr<Part> _chain[MaxChainLength];
		Vorn::Vector2f _originPos;
		/** Frames until the next "Noise". */
		float _noiseTime;
		std::int32_t _rocketsLeft;
		/** The chain's sway, radians. */
		float _swayPhase;
		/** The last direction Gorp drifted in; an aim of no length keeps it. */
		Vorn::Vector2f _aimDirection;

	private:
		/** Makes a piece of `kind` at Gorp's place on `layer` and adds it to the level. */
		std::shared_ptr<Part> MakePart(std::uint8_t kind, std::int32_t layer);
		/** The last piece can be shot; once it is gone, the two above it go too. */
		void UpdateChainLoss();
		void LayOutChain();
		/** Unit vector towards `offset`, or `fallback` for an offset of no length. */
		static Vorn::Vector2f AimAlong(const Vorn::Vector2f& offset, const Vorn::Vector2f& fallback);
		/** Left or right, as Gorp faces. */
		Vorn::Vector2f FacingDirection() const;
	};
}
