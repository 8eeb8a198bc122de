/*
 * Lets a game-mode rule run without a level or a screen. A test sets the view's public fields,
 * adds players and changes their descriptors, then passes the view to a rule, which reads the same
 * objects back through the interface. Nothing is cached, so a change made between two calls is
 * seen by the next one. On the drawing side, each call becomes a plain record appended in call
 * order, so a test can compare the whole sequence by value.
 */
#pragma once

// What the tests of the game-mode rules hand them: a level view whose players, teams, flags, spawn
// point and configuration the test sets (`FakeLevelView`), players outside any level that own a
// descriptor (`FakeLevelView::addPlayer`), and a HUD that writes down what it is asked to draw
// (`RecordingHud`, one `HudCall` per call).

#include <Zelk2/Actors/Multiplayer/MpPlayer.h>
#include <Zelk2/Multiplayer/IMpLevelHandlerView.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/UI/Multiplayer/IMpHudDrawing.h>

#include <Support/TestSupport.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace GameModeTesting
{
	class FakeLevelView : public Zelk2::Multiplayer::IMpLevelHandlerView
	{
	public:
		/** A new player at the end of the list, with a descriptor of its own. */
		Zelk2::Actors::Multiplayer::MpPlayer* addPlayer()
		{
			auto player = std::make_shared<Zelk2::Actors::Multiplayer::MpPlayer>();
			player->_peerDescriptor = std::make_shared<Zelk2::Multiplayer::PeerDescriptor>();
			// The size is read before the player is appended, so the index equals the position in
			// the list: the first player gets 0.
			player->_playerIndex = std::int32_t(_owned.size());
			_owned.push_back(player);
			// A second list of plain base pointers, because GetPlayers hands out one contiguous
			// array of `Player*`. Both lists must grow together; `_owned` keeps the objects alive.
			_players.push_back(player.get());
			return player.get();
		}
		static Zelk2::Multiplayer::PeerDescriptor& descriptorOf(Zelk2::Actors::Multiplayer::MpPlayer* player)
		{
			// Dereferenced unchecked: the player must have a descriptor, as those from addPlayer
			// do.
			return *player->_peerDescriptor;
		}

		Zelk2::Multiplayer::ServerConfiguration* GetServerConfiguration() override
		{
			return &configuration;
		}
		Haxel::Containers::ArrayView<Zelk2::Actors::Player* const> GetPlayers() override
		{
			// Views the vector's own storage, so the result must not be kept across addPlayer,
			// which may move that storage.
			return {_players.data(), _players.size()};
		}
		Zelk2::Multiplayer::PeerDescriptor* GetPeerDescriptorOf(Zelk2::Actors::Player* player) override
		{
			auto* mpPlayer = static_cast<Zelk2::Actors::Multiplayer::MpPlayer*>(player->CastTo(Zelk2::Actors::Multiplayer::MpPlayer::TypeId));
			// A player that is no MpPlayer has no descriptor, and GetPeerDescriptorFlag then
			// answers false. The player itself must not be null.
			return (mpPlayer != nullptr ? mpPlayer->_peerDescriptor.get() : nullptr);
		}
		bool GetPeerDescriptorFlag(Zelk2::Actors::Player* player) override
		{
			const Zelk2::Multiplayer::PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
			return descriptor != nullptr && descriptor->SpectateState != 0;
		}
		std::uint8_t GetTeamCount() override
		{
			return teamCount;
		}
		std::uint32_t GetTeamScore(std::uint8_t team) override
		{
			// A team without an entry has score 0, so a test may leave the list empty or shorter
			// than `teamCount`.
			return (team < teamScores.size() ? teamScores[team] : 0);
		}
		std::uint8_t GetFlagCount() override
		{
			return std::uint8_t(flagStates.size());
		}
		std::uint8_t GetFlagState(std::uint8_t team) override
		{
			// Unlike a score, a missing flag throws std::out_of_range, so a rule that asks beyond
			// GetFlagCount fails its test.
			return flagStates.at(team);
		}
		Vorn::Vector2f GetSpawnPointForPlayer(Zelk2::Actors::Player* player) override
		{
			static_cast<void>(player);
			return spawnPoint;
		}
		float GetElapsedFrames() const override
		{
			return 0.0f;
		}
		void EndGame(Zelk2::Actors::Player* winner) override
		{
			// Nothing is recorded here or in EndGameWithTeam, so a test cannot tell from the view
			// that the game was ended.
			static_cast<void>(winner);
		}
		void EndGameWithTeam(std::uint8_t team) override
		{
			static_cast<void>(team);
		}

		Zelk2::Multiplayer::ServerConfiguration configuration;
		std::uint8_t teamCount = 2;
		std::vector<std::uint32_t> teamScores;
		std::vector<std::uint8_t> flagStates;
		Vorn::Vector2f spawnPoint;

	private:
		std::vector<std::shared_ptr<Zelk2::Actors::Multiplayer::MpPlayer>> _owned;
		std::vector<Zelk2::Actors::Player*> _players;
	};

	/** One call of the HUD: "text", "element" or "standings" with the arguments it was given (unused ones 0). */
	struct HudCall
	{
		std::string call;
		/** Font kind or element kind. */
		std::int32_t kind = 0;
		std::string text;
		std::int32_t alignment = 0;
		Vorn::Colorf color = Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.0f);
		float x = 0.0f;
		float y = 0.0f;
		float shadowOffset = 0.0f;
		/** Scale of a text, horizontal scale of an element. */
		float scale = 0.0f;
		/** Character spacing of a text, vertical scale of an element. */
		float spacing = 0.0f;
		float angleOffset = 0.0f;
		float variance = 0.0f;
		float speed = 0.0f;

		friend bool operator==(const HudCall& a, const HudCall& b)
		{
			// Floats are compared exactly, so an expected value has to be computed the same way as
			// the drawn one, not rounded.
			return a.call == b.call && a.kind == b.kind && a.text == b.text && a.alignment == b.alignment && a.color.R == b.color.R &&
				a.color.G == b.color.G && a.color.B == b.color.B && a.color.A == b.color.A && a.x == b.x && a.y == b.y &&
				a.shadowOffset == b.shadowOffset && a.scale == b.scale && a.spacing == b.spacing && a.angleOffset == b.angleOffset &&
				a.variance == b.variance && a.speed == b.speed;
		}
		friend std::ostream& operator<<(std::ostream& out, const HudCall& c)
		{
			// GoogleTest prints through this when a comparison fails, so the differing argument
			// can be read from the message.
			return out << c.call << "(" << c.kind << ", \"" << c.text << "\", " << c.alignment << ", (" << c.color.R << ", " << c.color.G << ", "
					   << c.color.B << ", " << c.color.A << "), " << c.x << ", " << c.y << ", " << c.shadowOffset << ", " << c.scale << ", " << c.spacing
					   << ", " << c.angleOffset << ", " << c.variance << ", " << c.speed << ")";
		}
	};

	class RecordingHud : public Zelk2::UI::Multiplayer::IMpHudDrawing
	{
	public:
		void DrawStringShadow(std::int32_t fontKind, Haxel::Containers::StringView text, Zelk2::UI::Alignment alignment, const Vorn::Colorf& color,
			float x, float y, float shadowOffset, float scale, float charSpacing, float angleOffset, float variance, float speed) override
		{
			// The text is stored as a std::string, so the record stays valid after the caller's
			// buffer is gone.
			calls.push_back({"text", fontKind, Testing::str(text), std::int32_t(alignment), color, x, y, shadowOffset, scale, charSpacing, angleOffset,
				variance, speed});
		}
		void DrawElementShadow(std::int32_t kind, Zelk2::UI::Alignment alignment, const Vorn::Colorf& color, float x, float y, float shadowOffset,
			float scaleX, float scaleY) override
		{
			// The last three fields are not given and keep their default of 0, which an expected
			// record must have too.
			calls.push_back({"element", kind, "", std::int32_t(alignment), color, x, y, shadowOffset, scaleX, scaleY});
		}
		void DrawStandings(const Vorn::Rectf& view, Zelk2::Actors::Multiplayer::MpPlayer* player) override
		{
			HudCall call;
			call.call = "standings";
			// No player is written as -1, which cannot be mistaken for the first player, whose
			// index is 0.
			call.kind = (player != nullptr ? player->_playerIndex : -1);
			call.x = view.X;
			call.y = view.Y;
			// The record has no fields for a size, so the width goes into `scale` and the height
			// into `spacing`.
			call.scale = view.W;
			call.spacing = view.H;
			calls.push_back(call);
		}

		std::vector<HudCall> calls;
	};
}
