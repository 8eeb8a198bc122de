#pragma once

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** A dog, or a cat with parameter 1: a shot that leaves it alive makes it run and bark for 200 frames. Only shots hurt it. */
	class Doggy : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Doggy, EnemyBase)

		/** What the dog and the cat show and play, named once: the cat's path first. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/Cat", "Enemy/Doggy"};
			static constexpr AnimState Walk = AnimState(1);
			static constexpr AnimState Angry = AnimState(0x4F000001);
			static constexpr const char* Attack = "Attack";
			static constexpr const char* Woof = "Woof";
			static constexpr const char* Noise = "Noise";
			static constexpr ContentState States[] = {{"Walk", Walk}, {"Angry", Angry}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Attack, Woof, Noise};
			static constexpr ContentTable Table{.Owner = "Doggy", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** Parameter byte 0 of a cat. */
		static constexpr std::uint8_t CatKind = 1;
		static constexpr float CatAttackSpeed = 3.8f;
		static constexpr float DogAttackSpeed = 3.2f;

		Doggy();
		~Doggy() override;

		/** Requests the metadata of the cat or the dog by parameter byte 0. */
		static void Preload(const ActorActivationDetails& details);

		/** Only a shot counts: it hurts, may freeze, and angers a dog it leaves alive. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		/** 50 × 30. */
		void OnUpdateHitbox() override;

		/** The speed factor of the attack run. */
		float _attackSpeed;
		/** Frames left of the attack run. */
		float _attackTime;
		/** Frames to the next bark or noise. */
		float _noiseTime;
		bool _stuck;

	private:
		static Haxel::Containers::StringView MetadataPathOf(const std::uint8_t* params) noexcept;
	};
}
