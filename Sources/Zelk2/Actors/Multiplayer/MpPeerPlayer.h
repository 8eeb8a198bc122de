#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"

#include <cstdint>

namespace Zelk2::Actors::Multiplayer
{
	/**
		The server's copy of a remote participant's player. Its position is the one the participant's
		client last reported; it is drawn smoothly from those reports a little behind real time. The
		server still runs the player's rules (contacts, damage, pickups) on it, and tells the client each
		thing it decides about that client's own player, to that client alone.

		Its input is the participant's last key report: the level stores each report here on the main
		thread, and answers the player's action queries from the current and the previous mask.
	*/
	class MpPeerPlayer : public MpAuthoritativePlayer
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::MpPeerPlayer, MpAuthoritativePlayer)

		/** One reported position and when it arrived. */
		struct HistoryEntry
		{
			/** Milliseconds of the monotonic clock. */
			std::int64_t TimeMs;
			Vorn::Vector2f Position;
		};

		/** Reports kept for drawing. */
		static constexpr std::uint32_t HistorySize = 8;
		/** How far behind the newest reports the player is drawn. */
		static constexpr std::int64_t DrawDelayMs = 64;
		/** A report farther than this from the previous one is a jump, drawn at once instead of slid to. */
		static constexpr float JumpDistance = 512.0f;
		/** The reported flag of a participant who has "Continuous Jump" on. */
		static constexpr std::uint32_t ContinuousJumpFlag = 0x200;

		MpPeerPlayer();
		~MpPeerPlayer() override;

		/**
			A position the client reported, received at `timeMs`: it enters the history. When the player is
			not shown, or the position lies farther than JumpDistance from the newest entry, the newest entry
			is moved there too, already in the past, and so is the drawn position: the drawing jumps instead
			of sliding.
		*/
		void ReceiveReportedPosition(std::int64_t timeMs, const Vorn::Vector2f& pos);
		/** Every history entry becomes (`timeMs`, `pos`): the player is drawn there from now on. */
		void RefillHistory(std::int64_t timeMs, const Vorn::Vector2f& pos);
		/** The drawn position at `timeMs`, from the history; it stays where it is past the newest report. */
		void UpdateDrawnPosition(std::int64_t timeMs);

		void UpdateRenderPosition() override;
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnUpdate(float timeMult) override;

		bool IsContinuousJumpEnabled() override;
		bool IsLedgeClimbEnabled() override;
		bool OnLevelChanging(ActorBase* initiator, ExitType exitType) override;
		PlayerCarryOver PrepareLevelCarryOver() override;
		void WarpToPosition(const Vorn::Vector2f& pos, WarpFlags flags) override;
		void SetFlightCheat(bool enabled) override;
		bool Freeze(float time) override;
		void SetInvulnerability(float time, std::int32_t type) override;
		void AddScore(std::int32_t amount) override;
		bool AddHealth(std::int32_t amount) override;
		bool AddAmmo(WeaponType weapon, std::int16_t count) override;
		void AddWeaponUpgrade(WeaponType weapon, std::uint8_t upgradeBits) override;
		bool SetDizzyTime(float time) override;
		void SetPushingSpeed(float timeMult, float speed) override;
		void OnSpring(const Vorn::Vector2f& springPos, const Vorn::Vector2f& force, bool keepSpeedX, bool keepSpeedY, bool& removeSpecialMove) override;
		bool FireWeapon(WeaponType weapon) override;
		void OnWeaponFired() override;
		void SetCurrentWeapon(WeaponType weapon, std::int32_t reason) override;

		/** The movement flags of the client's last movement report. */
		std::uint32_t _reportedFlags;
		/** Bit n: `PlayerAction` n is pressed; bit n + 32: that press comes from a gamepad. */
		std::uint64_t _pressedActions;
		/** The mask as it was in the frame before the last report's. */
		std::uint64_t _previousPressedActions;
		/** The frame number in which the previous mask was last taken over. */
		std::uint32_t _pressedActionsFrame;
		/** The reported positions, written cyclically. */
		HistoryEntry _history[HistorySize];
		/** The entry the next report goes to, which is also the oldest; the newest is the one before it. */
		std::uint32_t _historyIndex;
		/** Where the player is drawn; its own position stays the last reported one. */
		Vorn::Vector2f _drawnPosition;
		/** Whether the player carries another one, as its client was last told. */
		std::uint8_t _carryingReported;

	private:
		/** The player's index, as every report names the player. */
		std::uint32_t reportedIndex() const;
		/** Sends a report to the player's own client: only on a server, outside a local session, and when the player has a client. */
		void sendToOwnPeer(std::uint8_t packetType, Haxel::Containers::ArrayView<const std::uint8_t> payload);
		/** A `PlayerSetProperty` of `property` for this player, whose value `write` appends. */
		template<class TWrite>
		void sendProperty(std::uint8_t property, TWrite&& write);
	};
}
