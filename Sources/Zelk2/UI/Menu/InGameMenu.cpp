/*
 * Hooks a menu container to a paused level. Construction and viewport changes both go through
 * AttachCanvases(), which hangs the canvases under the level's current upscale pass and refreshes
 * the cached view size. Key events keep a bit array of held keys, and a press is also tested
 * against the Menu action, which hands control back to the level. Requests from the sections pass
 * through the level to its root controller and are dropped when either is missing.
 */
#include "Zelk2/UI/Menu/InGameMenu.h"

#include "Shared/Base/Log.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Input/InputEvents.h"
#include "Zelk2/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr Haxel::Containers::StringView MenuMetadataPath = "UI/MainMenu";
	}

	InGameMenu::InGameMenu(LevelHandler* root) : _root(root), _pressedKeys(LevelHandler::PressedKeyCount)
	{
		// The canvases are made before the null check, so that they exist even in a menu without a
		// level.
		for (std::unique_ptr<MenuCanvas>& canvas : _canvases) {
			canvas = std::make_unique<MenuCanvas>(this);
		}
		if (_root == nullptr) {
			return;
		}
		AttachCanvases();

		ContentResolver& resolver = ContentResolver::Get();
		_metadata = resolver.RequestMetadata(MenuMetadataPath, false);
		// Leaving here keeps the fonts null and skips the opening sound; the canvases are already
		// attached.
		if (_metadata == nullptr) {
			HX_LOG_AT(Assert, "Cannot load required metadata");
			return;
		}
		if (!resolver.IsHeadless()) {
			_smallFont = resolver.RequestFont(0);
			_mediumFont = resolver.RequestFont(1);
		}
		MenuContainerBase::PlaySfx("MenuSelect", 0.5f);
	}

	InGameMenu::~InGameMenu()
	{
		// The level resumes at once: the opening sound must not play on under the game.
		for (std::shared_ptr<Vorn::AudioBufferPlayer>& sound : _playingSounds) {
			sound->stop();
		}
	}

	void InGameMenu::AttachCanvases()
	{
		// The pass is asked for afresh on each call: parents and view size taken from an earlier
		// layout would no longer match the level's active pass.
		Rendering::UpscaleRenderPassWithLayers& pass = _root->GetActiveUpscalePass();
		_canvases[MainCanvas]->SetParent(pass.GetNode());
		_canvases[ClippedCanvas]->SetParent(pass.GetClippedNode());
		_canvases[OverlayCanvas]->SetParent(pass.GetOverlayNode());
		_viewSize = pass.GetViewSize();
	}

	void InGameMenu::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		static_cast<void>(width);
		static_cast<void>(height);
		if (_root != nullptr) {
			AttachCanvases();
		}
	}

	void InGameMenu::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		const std::int32_t code = std::int32_t(event.sym);
		// The code is used as a bit index below, so anything outside 0 to PressedKeyCount - 1 must
		// be turned away first.
		if (code < 0 || code >= LevelHandler::PressedKeyCount) {
			return;
		}
		_pressedKeys.set(std::uint64_t(code), true);
		if (_root == nullptr) {
			return;
		}
		// A key bound to the Menu action closes the menu, as it opened it.
		Vorn::BitArray keys{std::uint64_t(LevelHandler::PressedKeyCount)};
		// Only the key just pressed goes into this array. With _pressedKeys instead, a Menu key
		// still held would match again on the press of an unrelated key.
		keys.set(std::uint64_t(code), true);
		const std::uint32_t actions = ControlScheme::FetchPressedActions(keys, nullptr, 0, true, false);
		if ((actions & (1u << std::uint32_t(PlayerAction::Menu))) != 0) {
			// Must stay the last step: ResumeGame() releases the menu, so no member may be touched
			// after it.
			_root->ResumeGame();
		}
	}

	void InGameMenu::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		const std::int32_t code = std::int32_t(event.sym);
		if (code >= 0 && code < LevelHandler::PressedKeyCount) {
			_pressedKeys.set(std::uint64_t(code), false);
		}
	}

	void InGameMenu::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		ForwardTouchEvent(event, viewSize);
	}

	void InGameMenu::ChangeLevel(LevelInitialization&& levelInit)
	{
		if (IRootController* controller = (_root != nullptr ? _root->GetRootController() : nullptr)) {
			controller->ChangeLevel(std::move(levelInit));
		}
	}

	bool InGameMenu::HasResumableState()
	{
		// A paused level is itself the state a player would resume.
		return false;
	}

	void InGameMenu::ResumeSavedState() {}

	void InGameMenu::ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port)
	{
		if (IRootController* controller = (_root != nullptr ? _root->GetRootController() : nullptr)) {
			controller->ConnectToServer(address, port, {});
		}
	}

	bool InGameMenu::CreateServer(Multiplayer::ServerInitialization&& serverInit)
	{
		IRootController* controller = (_root != nullptr ? _root->GetRootController() : nullptr);
		// False also stands for a missing level or controller, in which case serverInit is not
		// moved from.
		return controller != nullptr && controller->CreateServer(std::move(serverInit));
	}

	void InGameMenu::ApplyPreferencesChanged(ChangedPreferencesType type)
	{
		ApplyCommonPreferencesChanged(type);
	}

	Vorn::Vector2i InGameMenu::GetViewSize()
	{
		// As of the last AttachCanvases(); without a level it is never updated.
		return _viewSize;
	}

	Rendering::UpscaleRenderPassWithLayers* InGameMenu::GetUpscalePass()
	{
		return (_root != nullptr ? &_root->GetActiveUpscalePass() : nullptr);
	}

	void InGameMenu::ResetSections()
	{
		ClearSections();
	}

	const Vorn::BitArray& InGameMenu::GetPressedKeys()
	{
		return _pressedKeys;
	}
}
