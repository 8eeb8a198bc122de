// The order of the players in the standings, the round's leader, the server's playlist, and which
// actors each client makes itself. The round logic, the console and the peer synchronisation share them.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

#include "Vorn/Base/Random.h"

namespace Zelk2::Multiplayer
{
	namespace
	{
		// Null stands both for no player and for a player without a descriptor, so callers need a
		// single test. The pointer is borrowed from the player.
		const PeerDescriptor* descriptorOf(const Actors::Multiplayer::MpPlayer* player)
		{
			return (player != nullptr ? player->_peerDescriptor.get() : nullptr);
		}

		/** What a player is ranked by outside the races. */
		std::uint32_t scoreOf(MpGameMode mode, const PeerDescriptor& descriptor)
		{
			// The team modes use the same personal count as their solo forms; a team's total plays
			// no part here.
			switch (mode) {
				case MpGameMode::Race:
				case MpGameMode::TeamRace: return descriptor.Laps;
				case MpGameMode::TreasureHunt:
				case MpGameMode::TeamTreasureHunt: return descriptor.TreasureCollected;
				default: return descriptor.Kills;
			}
		}

		void shufflePlaylist(ServerConfiguration& configuration)
		{
			auto& playlist = configuration.Playlist;
			Vorn::Random().Shuffle(Haxel::Containers::ArrayView<PlaylistEntry>(playlist.data(), playlist.size()));
		}
	}

	// Says whether `a` stands before `b`. In a race the finished come first by finishing place,
	// then the others by laps and by progress within the lap. Otherwise the mode's score decides.
	bool MpLevelHandler::ComparePlayersForStandings(bool raceMode, MpGameMode mode, const Actors::Multiplayer::MpPlayer* a, const Actors::Multiplayer::MpPlayer* b)
	{
		const PeerDescriptor* first = descriptorOf(a);
		const PeerDescriptor* second = descriptorOf(b);
		if (first == nullptr || second == nullptr) {
			// Players without a descriptor go last. Two of them compare as equal, which a sort
			// needs: neither may come before the other.
			return (first != nullptr && second == nullptr);
		}
		if (raceMode) {
			// A finishing position of 0 means the player is still racing.
			const bool firstFinished = (first->FinishedPosition != 0);
			const bool secondFinished = (second->FinishedPosition != 0);
			if (firstFinished != secondFinished) {
				return firstFinished;
			}
			if (firstFinished) {
				return first->FinishedPosition < second->FinishedPosition;
			}
			if (first->Laps != second->Laps) {
				return first->Laps > second->Laps;
			}
			return first->LapProgress > second->LapProgress;
		}
		const std::uint32_t firstScore = scoreOf(mode, *first);
		const std::uint32_t secondScore = scoreOf(mode, *second);
		if (firstScore != secondScore) {
			return firstScore > secondScore;
		}
		// With equal scores the player killed less often leads: 5 kills and 2 deaths stand before
		// 5 kills and 4 deaths.
		return first->TimesKilled < second->TimesKilled;
	}

	// Returns the best-placed finisher or, while nobody has finished, the active player with the
	// lowest round position. It is null when no player qualifies.
	Actors::Multiplayer::MpPlayer* MpLevelHandler::FindRoundLeader() const
	{
		Actors::Multiplayer::MpPlayer* leader = nullptr;
		bool leaderFinished = false;
		std::uint32_t best = 0;
		for (Actors::Player* player : _players) {
			Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
			const PeerDescriptor* descriptor = descriptorOf(mpPlayer);
			if (descriptor == nullptr) {
				continue;
			}
			if (descriptor->FinishedPosition != 0) {
				// `best` changes its meaning here, from a round position to a finishing place. The
				// first finisher therefore wins without comparing: one with place 2 replaces a
				// runner in position 1, and only place 1 can replace it afterwards.
				if (!leaderFinished || descriptor->FinishedPosition < best) {
					leader = mpPlayer;
					leaderFinished = true;
					best = descriptor->FinishedPosition;
				}
			} else if (!leaderFinished && descriptor->SpectateState == 0 && descriptor->PositionInRound != 0 &&
					   (leader == nullptr || descriptor->PositionInRound < best)) {
				// Spectators and players with no position yet are passed over. The first candidate
				// is taken outright, because no position is below the initial `best` of 0.
				leader = mpPlayer;
				best = descriptor->PositionInRound;
			}
		}
		return leader;
	}

	// True only if the server applied the first entry. A playlist of fewer than two entries is
	// left as it is.
	bool MpLevelHandler::RestartPlaylist()
	{
		if (_networkManager == nullptr) {
			return false;
		}
		ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		if (configuration.Playlist.size() < 2) {
			return false;
		}
		configuration.PlaylistIndex = 0;
		if (configuration.RandomizePlaylist) {
			shufflePlaylist(configuration);
		}
		return (_isServer && ApplyPlaylistEntry());
	}

	void MpLevelHandler::StepPlaylistIndex(ServerConfiguration& configuration)
	{
		// An index out of the list (a playlist shortened by a refresh) starts it over as its end does.
		const std::int64_t next = std::int64_t(configuration.PlaylistIndex) + 1;
		// The sum is made in 64 bits, so even the largest index cannot overflow. With three
		// entries the index goes 0, 1, 2 and back to 0; a stale 7 also gives 0.
		if (next >= 0 && next < std::int64_t(configuration.Playlist.size())) {
			configuration.PlaylistIndex = std::int32_t(next);
			return;
		}
		// Each new pass through a randomized playlist gets a new order, so the last entry may come
		// up again at once.
		configuration.PlaylistIndex = 0;
		if (configuration.RandomizePlaylist) {
			shufflePlaylist(configuration);
		}
	}

	void MpLevelHandler::AdvancePlaylist()
	{
		if (_networkManager == nullptr) {
			return;
		}
		ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		if (configuration.Playlist.size() < 2) {
			return;
		}
		// The index stays advanced even if the entry cannot be applied.
		StepPlaylistIndex(configuration);
		if (_isServer) {
			static_cast<void>(ApplyPlaylistEntry());
		}
	}

	bool MpLevelHandler::IsMirroredActor(const Actors::ActorBase* actor)
	{
		if (actor == nullptr) {
			return false;
		}
		// Nothing animated to follow: the client's own copy from the event looks the same.
		if (actor->_animation == nullptr && actor->_transition == nullptr) {
			return true;
		}
		// An animated actor counts only if its kind is listed here; all others give false.
		static constexpr std::uint64_t MirroredKinds[] = {Actors::TypeIds::SwingingVine, Actors::TypeIds::SteamNote, Actors::TypeIds::Pole,
			Actors::TypeIds::PinballPaddle, Actors::TypeIds::PinballBumper, Actors::TypeIds::MovingPlatform, Actors::TypeIds::Bridge,
			Actors::TypeIds::SpikeBall};
		// CastTo is called through a non-const pointer; the result is only tested for null.
		Actors::ActorBase* queried = const_cast<Actors::ActorBase*>(actor);
		for (const std::uint64_t kind : MirroredKinds) {
			if (queried->CastTo(kind) != nullptr) {
				return true;
			}
		}
		return false;
	}
}
