#pragma once

// A self-signed certificate and its key made by the openssl tool in a temporary folder, for the TLS
// tests of the WebSocket transport, and `TrustedAuthority`, which makes the process's TLS clients
// trust it while it lives.

#include <Support/TestSupport.h>

#include <string>

namespace MultiplayerTesting
{
	class TestCertificate
	{
	public:
		/** A certificate for `subjectAltName` (such as "IP:127.0.0.1" or "DNS:elsewhere.test"). */
		explicit TestCertificate(const std::string& subjectAltName = "IP:127.0.0.1")
		{
			_certificate = _dir.file("cert.pem");
			_key = _dir.file("key.pem");
			const Testing::ChildResult made = Testing::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", _key,
				"-out", _certificate, "-days", "2", "-subj", "/CN=Zelk2 test", "-addext", "subjectAltName=" + subjectAltName});
			if (!made.exited || made.exitCode != 0) {
				_error = "openssl could not make a certificate: " + made.err;
			}
		}

		bool ok() const { return _error.empty(); }
		const std::string& error() const { return _error; }
		const std::string& certificate() const { return _certificate; }
		const std::string& key() const { return _key; }
		const std::string& folder() const { return _dir.path(); }

	private:
		Testing::TempDir _dir;
		std::string _certificate;
		std::string _key;
		std::string _error;
	};

	/**
		While it lives, the TLS clients of the process trust exactly `certificate` as their authority:
		OpenSSL's default verify paths read SSL_CERT_FILE, which the system bundle otherwise fills.
	*/
	class TrustedAuthority
	{
	public:
		explicit TrustedAuthority(const std::string& certificate)
		{
			const char* previous = ::getenv("SSL_CERT_FILE");
			_hadPrevious = (previous != nullptr);
			if (_hadPrevious) {
				_previous = previous;
			}
			::setenv("SSL_CERT_FILE", certificate.c_str(), 1);
		}
		~TrustedAuthority()
		{
			if (_hadPrevious) {
				::setenv("SSL_CERT_FILE", _previous.c_str(), 1);
			} else {
				::unsetenv("SSL_CERT_FILE");
			}
		}
		TrustedAuthority(const TrustedAuthority&) = delete;
		TrustedAuthority& operator=(const TrustedAuthority&) = delete;

	private:
		bool _hadPrevious = false;
		std::string _previous;
	};
}
