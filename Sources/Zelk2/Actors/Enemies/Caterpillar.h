#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/**
		A large caterpillar that never moves, hurts nobody and cannot be hurt: it inhales, then puffs
		6 to 11 smoke rings that make a player who touches one dizzy. A shot only makes it flinch.
	*/
	class Caterpillar : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Caterpillar, EnemyBase)

		/** What the caterpillar shows, named once; its rings show and play theirs from the same metadata. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Caterpillar"};
			static constexpr AnimState Idle = AnimState(0);
			/** The inhaling sequence. */
			static constexpr AnimState Inhale[] = {AnimState(1), AnimState(2), AnimState(3)};
			static constexpr AnimState Puff = AnimState(4);
			static constexpr AnimState Puffing = AnimState(5);
			static constexpr AnimState Flinch = AnimState(6);
			static constexpr ContentState States[] = {{"Idle", Idle}, {"InhaleStart", Inhale[0]}, {"Inhale", Inhale[1]}, {"InhaleEnd", Inhale[2]},
				{"Puff", Puff}, {"Puffing", Puffing}, {"Flinch", Flinch}};
			static constexpr ContentTable Table{.Owner = "Caterpillar", .MetadataPaths = MetadataPaths, .States = States};
		};

		/** A smoke ring that drifts left and up through walls, shrinking, for 500 frames. */
		class Smoke : public EnemyBase
		{
		public:
			VORN_TYPE_ID(CastTo, TypeIds::CaterpillarSmoke, EnemyBase)

			/** What a ring shows and plays, named once: from the caterpillar's metadata. */
			struct Content
			{
				static constexpr Haxel::Containers::ArrayView<const Haxel::Containers::StringView> MetadataPaths = Caterpillar::Content::MetadataPaths;
				static constexpr AnimState Ring = AnimState(7);
				static constexpr const char* Dizzy = "Dizzy";
				static constexpr ContentState States[] = {{"Ring", Ring}};
				static constexpr Haxel::Containers::StringView Sounds[] = {Dizzy};
				static constexpr ContentTable Table{.Owner = "Caterpillar::Smoke", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
			};
			/** Frames a ring lives. */
			static constexpr float LifeFrames = 500.0f;
			/** Frames of dizziness it gives. */
			static constexpr float DizzyFrames = 180.0f;
			/** The scale it loses per frame. */
			static constexpr float Shrinking = 0.0011f;

			Smoke();
			~Smoke() override;

			/** A player it touches becomes dizzy; nothing else happens. */
			bool OnHandleCollision(ActorBase* other) override;
			bool OnActivated(const ActorActivationDetails& details) override;
			void OnUpdate(float timeMult) override;

			/** Frames left; not in the state record. */
			float _lifeTime;
			/** The drift per frame before the wobble. */
			Vorn::Vector2f _baseSpeed;
		};

		/** What it is doing; a state record holding another value is refused. */
		enum class State : std::int32_t
		{
			Idle = 0,
			Puffing = 1,
			Flinching = 2,
		};
		/** Frames between two rings. */
		static constexpr float RingFrames = 60.0f;

		Caterpillar();
		~Caterpillar() override;

		/** A shot makes it flinch, unless it flinches already; nothing hurts or freezes it. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		/** A flinching caterpillar is restored idle. */
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** It never moves: no standard enemy step. */
		void OnUpdate(float timeMult) override;

		/** The record's "state" (the actor's own state bits are `_state`). */
		State _puffState;
		/** Rings left to puff in this bout. */
		std::int32_t _ringsLeft;
		/** Frames until the next ring. */
		float _ringTime;
		/** Flinches left to play; not in the state record. */
		std::int32_t _flinchesLeft;

	private:
		/** Plays the inhaling transition `step` of 3; the last one's end starts the puffing. */
		void Inhale(std::size_t step);
		void PlayFlinch();
		void SpawnRing();
	};
}
