#pragma once

// A server's reports to a chat service's webhook: ready-made event objects wait in a queue that a
// thread of its own ("Webhook delivery") posts in batches as JSON, honouring the service's rate
// limits. The code that notices an event asks IsEventEnabled(), builds the event object with the
// builders here and calls Enqueue().

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Threading/Thread.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Zelk2::Multiplayer
{
	class NetworkManager;

	/**
		Appends `text` escaped for a JSON string to `buffer`. Bytes that are not well-formed UTF-8 become
		U+FFFD: one peer's bad name must not make the service refuse a whole batch.
	*/
	void JsonEscapeString(Haxel::Containers::SmallVectorImpl<char>& buffer, Haxel::Containers::StringView text);

	class WebhookClient
	{
	public:
		/** The most events waiting; one more drops the oldest. */
		static constexpr std::size_t MaxQueuedEvents = 100;
		/** Events posted together at most. */
		static constexpr std::size_t MaxEventsPerPost = 10;
		/** The pause between two posts while the server runs. */
		static constexpr std::int32_t PostIntervalMs = 2000;
		/** Attempts of one batch; after the stop only one. */
		static constexpr std::int32_t Attempts = 4;
		/** The pause after an attempt without an answer. */
		static constexpr std::int32_t FailurePauseMs = 5000;
		/** Waits are made of steps this long, so that they end soon after the stop. */
		static constexpr std::int32_t PauseStepMs = 100;
		/**
			One post may take this long as a whole: without it a stalled endpoint held a stopping server
			for minutes (only a 30 s connect and a 120 s low-speed limit stood in its way).
		*/
		static constexpr std::int32_t RequestTimeoutMs = 10000;
		/** The most of a reply that is read; nothing of it is used. */
		static constexpr std::int64_t MaxReplySize = 64 * 1024;
		/** The colour of every server status object. */
		static constexpr std::uint32_t ServerStatusColor = 15912558;
		/** The longest server name posted, in bytes. */
		static constexpr std::size_t MaxServerNameLength = 80;
		/** The longest chat message posted, in bytes, before "…". */
		static constexpr std::size_t MaxChatMessageLength = 512;
		/** Ranking lines listed; the rest are counted. */
		static constexpr std::size_t MaxRankingLines = 5;

		/** One field of a status object. */
		struct Field
		{
			Haxel::Containers::StringView Name;
			Haxel::Containers::StringView Value;
		};

		/** One line of a ranking. */
		struct RankingEntry
		{
			Haxel::Containers::StringView Name;
			std::int32_t Value;
		};

		/** What a reply tells SendBatch() to do. */
		enum class ReplyAction : std::uint8_t
		{
			/** 2xx: delivered. */
			Delivered,
			/** 400 or above (429 aside): dropped at once. */
			Rejected,
			/** 429: try again after the delay. */
			RetryLater,
			/** No answer, or one below 200 or from 300 to 399: wait FailurePauseMs, then try again. */
			Failed,
		};

		/** A reply's action and, for RetryLater, its delay. */
		struct ReplyOutcome
		{
			ReplyAction Action;
			std::int32_t DelayMs;
		};

		/** Configures itself from `server`'s configuration and starts the delivery thread. */
		explicit WebhookClient(NetworkManager* server);
		/** Delivers what is queued, one attempt per batch and without pauses, then ends the thread. */
		~WebhookClient();

		WebhookClient(const WebhookClient&) = delete;
		WebhookClient& operator=(const WebhookClient&) = delete;

		/** Re-reads the enabled events, the server name and the URL from the configuration. */
		void Configure();
		/** Whether `event` is to be posted; callers ask before they build anything. */
		bool IsEventEnabled(WebhookEventType event) const noexcept
		{
			return (_enabledEvents.load(std::memory_order_relaxed) & std::uint32_t(event)) != 0;
		}
		/** Queues one event object; dropped once the client stops. Any thread. */
		void Enqueue(Haxel::Containers::String&& event);

		/** The event object of `text` (no description when empty) and `color`, with the footer and the current time. */
		Haxel::Containers::String BuildEmbed(Haxel::Containers::StringView text, std::uint32_t color) const;
		/** As BuildEmbed(), with two inline fields and ServerStatusColor. */
		Haxel::Containers::String BuildServerStatusEmbed(Haxel::Containers::StringView text, const Field (&fields)[2]) const;
		/** As BuildEmbed(), with any number of inline fields. */
		Haxel::Containers::String BuildEmbedWithFields(Haxel::Containers::StringView text, Haxel::Containers::ArrayView<const Field> fields,
			std::uint32_t color) const;
		/** Appends `name` without inline formatting and line breaks, trimmed, with the chat service's markdown characters escaped. */
		static void AppendEscapedName(Haxel::Containers::SmallVectorImpl<char>& buffer, Haxel::Containers::StringView name);
		/**
			Appends up to MaxRankingLines lines "\n-# " with a medal or a rank, the escaped name and, with
			a unit, " — value unit" (the unit without its last "s" for a value of 1), then how many more.
		*/
		static void AppendRankingList(Haxel::Containers::SmallVectorImpl<char>& buffer, Haxel::Containers::ArrayView<const RankingEntry> entries,
			Haxel::Containers::StringView unit);

		/** Posts the server's stop when ServerLifecycle is enabled. */
		void OnServerStopped();
		/** Posts the championship's winner with its points and, when given, the ranking in points. */
		void OnChampionshipEnded(Haxel::Containers::StringView winnerName, std::int32_t points, Haxel::Containers::ArrayView<const RankingEntry> ranking);
		/** Posts a chat line without its formatting, cut to MaxChatMessageLength; nothing for an empty one. */
		void OnChatMessage(Haxel::Containers::StringView senderName, Haxel::Containers::StringView message, bool isAdministrator);
		/** Posts a kill; an empty killer is the environment. */
		void OnPlayerRoasted(Haxel::Containers::StringView victimName, Haxel::Containers::StringView killerName);

		/** Posts one batch to `url` as `serverName`, with its attempts and waits. Delivery thread. */
		void SendBatch(Haxel::Containers::ArrayView<const Haxel::Containers::String> batch, Haxel::Containers::StringView url,
			Haxel::Containers::StringView serverName);

		/**
			The action of a reply of HTTP `status` (0: none), and the delay of a 429 from its "Retry-After"
			(`retryAfter`, in seconds, a real number; text that is no number counts as 0): none given 2 s,
			below 1 s one second, above 30 s thirty seconds.
		*/
		static ReplyOutcome ClassifyReply(std::int32_t status, bool hasRetryAfter, Haxel::Containers::StringView retryAfter);
		/** The post body of a batch: the user name, no mentions, and the event objects in order. */
		static Haxel::Containers::String BuildPostBody(Haxel::Containers::StringView serverName, Haxel::Containers::ArrayView<const Haxel::Containers::String> batch);

	private:
		static void OnDeliveryThread(void* argument);
		void RunDelivery();
		/** Waits `milliseconds` in steps of PauseStepMs; false when the stop came first. */
		bool PauseUnlessStopping(std::int32_t milliseconds) const;

		NetworkManager* _server;
		std::atomic<std::uint32_t> _enabledEvents;
		std::atomic<bool> _stopping;
		mutable std::mutex _mutex;
		std::condition_variable _condition;
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> _queue;
		Haxel::Containers::String _url;
		Haxel::Containers::String _serverName;
		/** Events dropped since the queue last filled; under `_mutex`. */
		std::size_t _droppedWhileFull;
		Vorn::Thread _thread;
	};
}
