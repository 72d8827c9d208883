"""The store on SQLite and on PostgreSQL: migrations, API keys (and who may see what), an
order's creation all or nothing."""

import types

import pytest
import sqlalchemy as sa
from conftest import BRASILIA, NOW, Running, write_config

from orvus.serve import cli
from orvus.serve import store as store_module
from orvus.serve.inputs import parse_instant
from orvus.serve.store import Principal, Status, Store


def _schema_drift(store):
    from alembic.autogenerate import compare_metadata
    from alembic.migration import MigrationContext
    with store.engine.connect() as c:
        return compare_metadata(MigrationContext.configure(c), store_module.metadata)


def _order(owner, oid="o1", created=1000):
    return {"id": oid, "owner_id": owner, "product_id": "optical", "created_ms": created,
            "start_ms": 0, "end_ms": 10, "geometry": "{}", "filter": None,
            "order_parameters": "{}", "priority": 1.0}


def test_migrations_make_the_tables_the_service_reads(db_url):
    s = Store(db_url)
    s.migrate()
    s.migrate()  # a second start changes nothing
    assert s.revision() == "0003"
    assert _schema_drift(s) == []
    s.close()


def test_an_older_database_is_upgraded_with_its_orders(db_url):
    s = Store(db_url)
    s.migrate("0001")
    key = s.add_key("alice", False, 5)
    who = s.authenticate(key)
    s.create_order(_order(who.id), [Status("received", 1000), Status("accepted", 1000)])
    s.close()
    s = Store(db_url)
    s.migrate()
    assert s.revision() == "0003"
    row = s.get_order("o1", who)
    assert row["status_code"] == "accepted" and row["owner"] == "alice"
    assert [r["status_code"] for r in s.statuses("o1", 10)[0]] == ["received", "accepted"]
    assert s.authenticate(key) == who
    s.close()


def test_keys_are_kept_as_hashes_and_compared_whole(db_url):
    s = Store(db_url)
    s.migrate()
    alice = s.add_key("alice", False, 1)
    op = s.add_key("ops", True, 1)
    assert s.authenticate(alice) == Principal(1, "alice", False)
    assert s.authenticate(op).operator
    prefix, key_id, secret = alice.split("_")
    # The right key id with another secret, a cut key, another key's id, rubbish.
    for wrong in (f"{prefix}_{key_id}_{'0' * len(secret)}", alice[:-1], alice + "0",
                  op.rsplit("_", 1)[0] + "_" + secret, "", "Bearer", "a_b_c"):
        assert s.authenticate(wrong) is None, wrong
    with s.engine.connect() as c:  # the key's text is nowhere in the table
        dump = repr(c.execute(sa.select(store_module.api_keys)).fetchall())
    assert secret not in dump and alice not in dump
    with pytest.raises(store_module.Conflict):
        s.add_key("alice", True, 2)
    assert s.revoke_key("alice", 3) and not s.revoke_key("alice", 4)
    assert s.authenticate(alice) is None and s.authenticate(op) is not None
    assert [(k["name"], k["revoked_ms"]) for k in s.list_keys()] == [("alice", 3), ("ops", None)]
    s.close()


def test_an_order_is_stored_whole_or_not_at_all(db_url):
    s = Store(db_url)
    s.migrate()
    who = s.authenticate(s.add_key("alice", False, 1))
    bad = Status("accepted", 1000, links=({"rel": "x", "href": object()},))  # cannot be written
    with pytest.raises(TypeError):
        s.create_order(_order(who.id), [Status("received", 1000), bad])
    assert s.get_order("o1", who) is None
    assert s.statuses("o1", 10) == ([], False)
    with pytest.raises(sa.exc.IntegrityError):  # an owner that does not exist
        s.create_order(_order(99), [Status("received", 1000)])
    s.close()


def test_keys_command_adds_lists_and_revokes(tmp_path, db_url, capsys):
    cfg = write_config(tmp_path, db_url)

    def run(*args):
        code = cli.main(["keys", *args])
        out, err = capsys.readouterr()
        return types.SimpleNamespace(returncode=code, stdout=out, stderr=err)

    added = run("add", "carol", "--operator", cfg)
    assert added.returncode == 0, added.stderr
    key = added.stdout.strip()
    assert key.startswith("orvus_") and len(key) > 40
    assert run("add", "carol", cfg).returncode == 1  # the name is taken
    listed = run("list", cfg)
    assert "carol," in listed.stdout and key.split("_")[2] not in listed.stdout
    running = Running(cfg, NOW)  # the service takes the key, then not once revoked
    headers = {"Authorization": f"Bearer {key}"}
    try:
        assert running.client.get("/orders", headers=headers).status_code == 200
        r = running.client.post("/admin/replan", headers=headers)
        assert r.status_code == 200, r.text
        assert run("revoke", "carol", cfg).returncode == 0
        r = running.client.get("/orders", headers=headers)
        assert r.status_code == 401 and r.json()["detail"][0]["loc"] == ["header",
                                                                         "Authorization"]
        assert run("revoke", "carol", cfg).returncode == 1
    finally:
        running.close()


def test_requests_without_a_valid_key_are_401(sqlite_service):
    c = sqlite_service.client
    body = {"datetime": f"{NOW}/..", "geometry": BRASILIA}
    for headers in ({}, {"Authorization": "Bearer "}, {"Authorization": "Basic abc"},
                    {"Authorization": "Bearer orvus_000000000000_00"}):
        for method, path in (("get", "/orders"), ("get", "/orders/x"), ("get", "/whoami"),
                             ("post", "/products/optical/opportunities"),
                             ("post", "/products/optical/orders")):
            r = getattr(c, method)(path, headers=headers, **({"json": body}
                                                             if method == "post" else {}))
            assert r.status_code == 401, (headers, path)
            assert r.headers["www-authenticate"] == "Bearer"


def test_whoami_names_the_keys_holder_and_the_services_clock(sqlite_service):
    c = sqlite_service.client
    alice = c.get("/whoami", headers=sqlite_service.auth("alice")).json()
    assert alice == {"name": "alice", "operator": False, "now": alice["now"],
                     "horizon_s": 3 * 86400.0}
    # The service's clock (--now), not the machine's.
    assert 0 <= parse_instant(alice["now"], []) - parse_instant(NOW, []) < 60_000
    assert c.get("/whoami", headers=sqlite_service.auth("operator")).json()["operator"] is True
