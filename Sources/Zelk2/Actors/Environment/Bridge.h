#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Environment/PieceSprite.h"

#include <cstdint>

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Environment
{
	/**
		A hanging bridge of small pieces (event type 48) that sags under the players walking on it. It
		is not a solid object: every frame it finds the players just above it, eases the depth it hangs
		under the leftmost and the rightmost of them, and places them on that sagging surface itself.
		The pieces follow a curve through those two points. A networked server sends its sag to the
		clients as a 12-byte remote call; a client shows the deeper of its own and the server's sag.
		Main thread.
	*/
	class Bridge : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Bridge, ActorBase)

		/** What the class shows, named once. */
		struct Content
		{
			/** The metadata of each bridge kind (parameter byte 2); every other kind is a rope bridge. */
			static constexpr KindMetadata MetadataPaths[] = {
				{1, "Bridge/Stone"},
				{2, "Bridge/Vine"},
				{3, "Bridge/StoneRed"},
				{4, "Bridge/Log"},
				{5, "Bridge/Gem"},
				{6, "Bridge/Lab"},
			};
			static constexpr Haxel::Containers::StringView RopePath = "Bridge/Rope";
			/** The pieces' animation: each piece shows the next of its frames. */
			static constexpr AnimState PiecesAnimation = AnimState(0);
			static constexpr ContentState States[] = {{"Pieces", PiecesAnimation}};
			static constexpr ContentTable Table{.Owner = "Bridge", .MetadataPaths = {&RopePath, 1}, .KindPaths = MetadataPaths, .States = States};
		};

		/** One drawn piece: where it hangs now and what draws it. */
		struct Piece
		{
			Vorn::Vector2f Position;
			PieceSprite Sprite;
		};

		/** The sag update's size in bytes: offset, depth, offset, depth (int32, int16, int32, int16). */
		static constexpr std::int32_t SagUpdateSize = 12;
		/** Players held at most: a ninth player on the same bridge falls through. */
		static constexpr std::int32_t MaxContacts = 8;

		Bridge();
		/** Releases every player it carries; the pieces' commands go with the pieces. */
		~Bridge() override;

		/** Requests the look chosen by parameter byte 2. */
		static void Preload(const ActorActivationDetails& details);

		/**
			The horizontal offsets of the pieces of a bridge of look `bridgeType` and `width` pixels, from the
			bridge's position, as many as fit into the width and 4 pixels more.
		*/
		static Haxel::Containers::SmallVector<std::int32_t, 0> GetPieceOffsets(std::int32_t bridgeType, std::int32_t width);

		bool OnActivated(const ActorActivationDetails& details) override;
		void OnUpdate(float timeMult) override;
		void OnUpdateHitbox() override;
		/** Draws every piece with a frame of the current animation; the bridge's own sprite is never drawn. */
		bool OnDraw(Vorn::RenderQueue& queue) override;
		/** The server's sag: applied only when whole, each value brought into the bridge's range. */
		void OnRpcReceived(Haxel::IO::Stream& src) override;

		/** How deep the bridge is shown at `offset`: the deeper of its own curve and the one the server last sent. */
		float GetShownDepth(float offset) const noexcept;

		std::int32_t _bridgeType;
		std::int32_t _bridgeWidth;
		float _maxSag;
		const std::int32_t* _pieceWidths;
		std::int32_t _pieceWidthCount;
		std::int32_t _pieceOffset;
		float _leftX;
		float _leftDepth;
		float _rightX;
		float _rightDepth;
		float _remoteLeftX;
		float _remoteLeftDepth;
		float _remoteRightX;
		float _remoteRightDepth;
		float _syncTimer;
		bool _syncActive;
		Haxel::Containers::SmallVector<Piece, 0> _pieces;

	private:
		/** The depth the bridge eases towards under offset `offset`. */
		float GetTargetDepth(float offset) const noexcept;
		/** Places `player`'s hitbox bottom at the surface `depth` below the bridge's top. */
		void PlaceOnSurface(Player& player, float depth, bool direct);
		/** Sends the sag to the clients every 3 frames while it sags, and once more when it is flat again. */
		void UpdateServerSync(float timeMult);
		/** Hangs every piece on the deeper of the local and the remote curve. */
		void UpdatePieces();
		/** Clears the carrying link of every player the bridge carries. */
		void ReleasePlayers();
	};
}
