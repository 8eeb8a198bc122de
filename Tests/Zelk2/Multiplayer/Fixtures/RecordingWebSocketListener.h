#pragma once

// A WebSocket listener that records what the library's threads report and lets a test wait, with a
// deadline, until some report arrived. What it saw is kept as a seed of the event fuzz target.

#include <Support/TestSupport.h>
#include <Zelk2/Multiplayer/WebSocketEndpoints.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace MultiplayerTesting
{
	struct WebSocketReport
	{
		enum Kind
		{
			Open,
			Close,
			Error,
			Message,
		};

		Kind ReportKind;
		std::uint64_t Id = 0;
		/** The remote address (Open) or the error's reason (Error). */
		std::string Text;
		std::string Subprotocol;
		std::uint16_t CloseCode = 0;
		std::vector<std::uint8_t> Bytes;
		bool Binary = false;
	};

	class RecordingWebSocketListener : public Zelk2::Multiplayer::IWebSocketListener
	{
	public:
		/** Called inside OnWebSocketOpen(), after the report is recorded. */
		std::function<void(std::uint64_t)> onOpen;

		/** What the library reported, as a seed of the event fuzz target in a server's role. */
		~RecordingWebSocketListener()
		{
			std::string seed(1, '\x01');
			for (const WebSocketReport& report : _reports) {
				const std::string bytes = (report.ReportKind == WebSocketReport::Open ? report.Subprotocol
					: report.ReportKind == WebSocketReport::Error ? report.Text
					: report.ReportKind == WebSocketReport::Close ? std::string{char(report.CloseCode >> 8), char(report.CloseCode)}
					: std::string(report.Bytes.begin(), report.Bytes.end()));
				seed.push_back(char(report.ReportKind));
				seed.push_back(char(report.Id % 4));
				seed.push_back(char(std::min<std::size_t>(bytes.size(), 255)));
				seed += bytes.substr(0, 255);
				// The network thread takes the queue after every report.
				seed += std::string("\x04\x00\x00", 3);
			}
			if (!_reports.empty()) {
				Testing::KeepFuzzSeed("WebSocketEventFuzzer", seed);
			}
		}

		void OnWebSocketOpen(std::uint64_t id, Haxel::Containers::StringView remoteAddress, Haxel::Containers::StringView subprotocol) override
		{
			record({WebSocketReport::Open, id, std::string(remoteAddress.data(), remoteAddress.size()), std::string(subprotocol.data(), subprotocol.size())});
			if (onOpen) {
				onOpen(id);
			}
		}
		void OnWebSocketClose(std::uint64_t id, std::uint16_t closeCode) override
		{
			record({WebSocketReport::Close, id, {}, {}, closeCode});
		}
		void OnWebSocketError(std::uint64_t id, Haxel::Containers::StringView reason) override
		{
			record({WebSocketReport::Error, id, std::string(reason.data(), reason.size())});
		}
		void OnWebSocketMessage(std::uint64_t id, Haxel::Containers::ArrayView<const std::uint8_t> bytes, bool binary) override
		{
			record({WebSocketReport::Message, id, {}, {}, 0, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), binary});
		}

		/** The first report of `kind` (for `id` when not 0), waiting up to `seconds` for it; false when none came. */
		bool WaitFor(WebSocketReport::Kind kind, WebSocketReport& report, std::uint64_t id = 0, int seconds = 10)
		{
			std::unique_lock<std::mutex> lock(_mutex);
			return _changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
				for (const WebSocketReport& entry : _reports) {
					if (entry.ReportKind == kind && (id == 0 || entry.Id == id)) {
						report = entry;
						return true;
					}
				}
				return false;
			});
		}

		/** Waits up to `seconds` until `count` reports of `kind` arrived. */
		bool WaitForCount(WebSocketReport::Kind kind, std::size_t count, int seconds = 10)
		{
			std::unique_lock<std::mutex> lock(_mutex);
			return _changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
				std::size_t found = 0;
				for (const WebSocketReport& entry : _reports) {
					found += (entry.ReportKind == kind ? 1 : 0);
				}
				return found >= count;
			});
		}

		std::size_t Count(WebSocketReport::Kind kind)
		{
			std::lock_guard<std::mutex> lock(_mutex);
			std::size_t count = 0;
			for (const WebSocketReport& entry : _reports) {
				count += (entry.ReportKind == kind ? 1 : 0);
			}
			return count;
		}

		std::vector<WebSocketReport> Reports()
		{
			std::lock_guard<std::mutex> lock(_mutex);
			return _reports;
		}

	private:
		void record(WebSocketReport report)
		{
			{
				std::lock_guard<std::mutex> lock(_mutex);
				_reports.push_back(std::move(report));
			}
			_changed.notify_all();
		}

		std::mutex _mutex;
		std::condition_variable _changed;
		std::vector<WebSocketReport> _reports;
	};
}
