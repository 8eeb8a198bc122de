#pragma once

// A player that writes down what pick-ups, enemies and hazards ask of it through its virtual
// operations, and answers them as the real player does unless a test sets the answer. What the
// real operations do is the player's own work; these tests show only which operation was asked and
// what its answer did. No test framework here.

#include <Zelk2/Actors/Player/Player.h>

#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	class RecordingPlayer : public Zelk2::Actors::Player
	{
	public:
		/** One call: the operation's name and its numbers. */
		struct Call
		{
			std::string Operation;
			float First = 0.0f;
			float Second = 0.0f;
		};

		void AddScore(std::int32_t amount) override
		{
			calls.push_back({"AddScore", float(amount)});
			Player::AddScore(amount);
		}
		bool AddHealth(std::int32_t amount) override
		{
			calls.push_back({"AddHealth", float(amount)});
			return (healthAnswer.has_value() ? *healthAnswer : Player::AddHealth(amount));
		}
		bool AddLives(std::int32_t count) override
		{
			calls.push_back({"AddLives", float(count)});
			return (livesAnswer.has_value() ? *livesAnswer : Player::AddLives(count));
		}
		bool AddAmmo(Zelk2::Actors::WeaponType weapon, std::int16_t count) override
		{
			calls.push_back({"AddAmmo", float(weapon), float(count)});
			return (ammoAnswer.has_value() ? *ammoAnswer : Player::AddAmmo(weapon, count));
		}
		bool IncreaseShieldTime(float time) override
		{
			calls.push_back({"IncreaseShieldTime", time});
			return (shieldAnswer.has_value() ? *shieldAnswer : Player::IncreaseShieldTime(time));
		}
		bool SetModifier(Modifier modifier, std::shared_ptr<ActorBase> decoration = {}) override
		{
			calls.push_back({"SetModifier", float(modifier)});
			return (modifierAnswer.has_value() ? *modifierAnswer : Player::SetModifier(modifier, std::move(decoration)));
		}
		void SetInvulnerability(float time, std::int32_t type) override
		{
			calls.push_back({"SetInvulnerability", time, float(type)});
			Player::SetInvulnerability(time, type);
		}

		/** The calls of `operation`, in order. */
		std::vector<Call> callsOf(const std::string& operation) const
		{
			std::vector<Call> found;
			for (const Call& call : calls) {
				if (call.Operation == operation) {
					found.push_back(call);
				}
			}
			return found;
		}

		std::vector<Call> calls;
		/** Set: the operation answers this without doing anything; unset, the real player's operation runs. */
		std::optional<bool> healthAnswer, livesAnswer, ammoAnswer, shieldAnswer, modifierAnswer;
	};
}
